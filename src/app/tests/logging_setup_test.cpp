/*
 * Checks, for several filter strings, which levels the registered engine logger lets through, and
 * that setup_logging makes that logger the default one.
 */
#include "app/logging_setup.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include "engine/logging.h"

namespace pixmora::app {
namespace {

TEST(LoggingSetup, FilterDecidesWhichLevelsAreWritten) {
  struct Case {
    std::optional<std::string> filter;
    bool debug, info, warn, error;
  } cases[] = {
      {std::nullopt, false, true, true, true},
      {"warn", false, false, true, true},
      {"debug", true, true, true, true},
      {"info,Pixmora_app=error", false, false, false, true},
  };
  for (const auto& c : cases) {
    // setup_logging is called again for each case, and the logger is fetched afresh, so each case
    // checks the logger just registered.
    setup_logging(c.filter, std::nullopt);
    // The engine's logger is the one start-up registered.
    auto registered = spdlog::get(kLogTarget);
    ASSERT_TRUE(registered);
    const auto& logger = *registered;
    // An unset filter shows as "(unset)" in failure messages; that case lets info and above
    // through.
    const std::string name = c.filter.value_or("(unset)");
    EXPECT_EQ(logger.should_log(spdlog::level::debug), c.debug) << name;
    EXPECT_EQ(logger.should_log(spdlog::level::info), c.info) << name;
    EXPECT_EQ(logger.should_log(spdlog::level::warn), c.warn) << name;
    EXPECT_EQ(logger.should_log(spdlog::level::err), c.error) << name;
    EXPECT_EQ(spdlog::default_logger().get(), registered.get());
  }
}

}  // namespace
}  // namespace pixmora::app
