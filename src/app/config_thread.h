#pragma once
// Creating the build-time configuration on a short-lived thread with an
// 8 MiB stack, while the calling thread waits.
//
// Threads: call from the main thread; the factory runs on the new thread.
#include <functional>
#include <ostream>
#include <string>

#include "config/context.h"

namespace pixmora::app {

inline constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

using ContextFactory = std::function<Result<config::Context>(assets::AssetTable)>;

struct ConfigThreadFailure {
  enum class Kind { no_thread, factory_failed };
  Kind kind;
  std::string text;  // no_thread: the fatal message; factory_failed: the factory's error
};

// Runs `factory` with `assets` on the configuration thread and returns its
// context. A factory that fails or throws writes the thread's failure
// report to `report` before this returns the failure.
Outcome<config::Context, ConfigThreadFailure> create_context_on_config_thread(const ContextFactory& factory,
                                                                              assets::AssetTable assets,
                                                                              std::ostream& report);

}  // namespace pixmora::app
