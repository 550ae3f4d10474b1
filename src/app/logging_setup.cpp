/*
 * Builds the process's spdlog logger: it loads the level filter first, then registers a colour
 * logger on standard error under kLogTarget and makes it the default.
 */
#include "app/logging_setup.h"

#include <cstdlib>

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "engine/logging.h"

namespace pixmora::app {

namespace {

// Only the exact texts "always" and "never" choose a mode. No style, or any other text, gives
// automatic.
spdlog::color_mode colour_mode(const std::optional<std::string>& style) {
  if (style == "always") return spdlog::color_mode::always;
  if (style == "never") return spdlog::color_mode::never;
  return spdlog::color_mode::automatic;
}

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

void setup_logging(const std::optional<std::string>& filter, const std::optional<std::string>& style) {
  // Levels first: a logger registered afterwards takes its level from them.
  spdlog::cfg::helpers::load_levels(filter.value_or("info"));
  // Dropping any earlier logger of this name lets a repeated call register it again.
  spdlog::drop(kLogTarget);
  auto logger = spdlog::stderr_color_mt(kLogTarget, colour_mode(style));
  spdlog::set_default_logger(logger);
}

void setup_logging_from_environment() { setup_logging(variable(kLogFilterVariable), variable(kLogStyleVariable)); }

}  // namespace pixmora::app
