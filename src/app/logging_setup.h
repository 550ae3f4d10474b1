#pragma once
// The process's logger, set up first thing at start.
//
// Threads: main thread, before anything logs.
#include <optional>
#include <string>

namespace pixmora::app {

inline constexpr const char* kLogFilterVariable = "PIXMORA_LOG";      // spdlog's level syntax
inline constexpr const char* kLogStyleVariable = "PIXMORA_LOG_STYLE";  // "always", "never", "auto"

// Registers the logger "Pixmora_app" (standard error, also the default
// logger) with the level filter `filter` ("info" when absent) in spdlog's
// syntax ("warn", "info,Pixmora_app=debug") and the colour style `style`
// when given; the logger chooses colour by itself otherwise.
void setup_logging(const std::optional<std::string>& filter, const std::optional<std::string>& style);

// The same, from the two environment variables.
void setup_logging_from_environment();

}  // namespace pixmora::app
