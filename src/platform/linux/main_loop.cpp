/*
 * Queues a function on GLib's default main context as a one-shot idle source at default priority;
 * the source owns it from then on.
 */
#include "platform/linux/main_loop.h"

#include <glib.h>

#include <memory>

namespace pixmora::shell {

namespace {

using Work = std::function<void()>;

gboolean run_once(gpointer data) {
  (*static_cast<Work*>(data))();
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source goes, deleting the function exactly once.
void destroy_work(gpointer data) { std::unique_ptr<Work> owned(static_cast<Work*>(data)); }

}  // namespace

void post_to_main_loop(std::function<void()> work) {
  auto owned = std::make_unique<Work>(std::move(work));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, owned.release(), destroy_work);
}

}  // namespace pixmora::shell
