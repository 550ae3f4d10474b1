#pragma once
// The shell's command handler for the application: hands each call to the
// command table as a commands::Call.
//
// Threads: the handler runs on the main thread (the shell calls it there).
#include <memory>

#include "engine/app_handle.h"
#include "platform/linux/invocation.h"

namespace pixmora::app {

shell::CommandHandler make_command_handler(std::shared_ptr<const AppHandle> app);

}  // namespace pixmora::app
