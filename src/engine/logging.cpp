/*
 * Gives the engine one shared logger, chosen once on first use.
 */
#include "engine/logging.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace pixmora {

spdlog::logger& engine_log() {
  // The static initializer runs only once, so a logger registered later is never used.
  static const std::shared_ptr<spdlog::logger> logger = [] {
    if (auto registered = spdlog::get(kLogTarget)) return registered;
    auto created = spdlog::stderr_color_mt(kLogTarget);
    return created;
  }();
  return *logger;
}

}  // namespace pixmora
