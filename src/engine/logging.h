#pragma once
// The engine logs under the target "Pixmora_app".
#include <memory>

#include <spdlog/logger.h>

namespace pixmora {

inline constexpr const char* kLogTarget = "Pixmora_app";

// The engine's logger: the one registered under kLogTarget, created with
// spdlog's defaults when start-up has not registered one. Any thread.
spdlog::logger& engine_log();

}  // namespace pixmora
