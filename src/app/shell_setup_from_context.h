#pragma once
// Turns the build-time configuration's context into what the shell is built
// from: windows, icon, the page's files, the access list and the scopes.
//
// Threads: main thread. The returned setup refers to `context`, which it
// keeps alive.
#include <memory>

#include "config/context.h"
#include "platform/linux/shell_setup.h"

namespace pixmora::app {

shell::ShellSetup shell_setup_from_context(std::shared_ptr<const config::Context> context);

}  // namespace pixmora::app
