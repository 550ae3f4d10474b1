#pragma once
// Posting work to the GTK main loop.
//
// Threads: post_to_main_loop() from any thread; the work runs on the main
// thread on a later turn of the loop, also when posted from the main thread
// itself. Never call it while holding a lock the work needs.
#include <functional>

namespace pixmora::shell {

void post_to_main_loop(std::function<void()> work);

}  // namespace pixmora::shell
