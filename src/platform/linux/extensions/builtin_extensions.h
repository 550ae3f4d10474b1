#pragma once
// The shell's own extensions, added before the registered ones.
//
// Threads: created and used on the main thread.
#include <functional>
#include <memory>

#include "platform/linux/event_hub.h"
#include "platform/linux/extension.h"
#include "platform/linux/main_window.h"

namespace pixmora::shell {

// "event": listen, unlisten, emit and emit_to for the page. `hub` must
// outlive the extension.
std::shared_ptr<Extension> make_event_extension(EventHub& hub);

// "window": title, minimise, close, drag, the maximise toggle and a few
// queries of the current window (null while there is none).
std::shared_ptr<Extension> make_window_extension(std::function<MainWindow*()> current);

}  // namespace pixmora::shell
