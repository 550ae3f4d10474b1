/*
 * Runs start-up end to end with replaced parts to check how it fails. The three cases are a
 * failing configuration factory, a window whose width is set to zero, and the real executable
 * started without a display. Each must end with status 101 and a known message at the start of
 * standard error.
 */
#include "app/startup.h"

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "assets/embedded_assets.h"
#include "system/child_process.h"

namespace pixmora::app {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Startup, FailedConfigurationEndsWithOneLineAfterTheThreadsReport) {
  StartupParts parts = program_parts();
  // The failure is reported once by the configuration thread and once more by start-up, which
  // gives exactly two lines.
  parts.make_context = [](assets::AssetTable) -> Result<config::Context> { return fail("version does not parse"); };
  std::ostringstream err;
  const StartupEnding ending = run_application({}, parts, err);
  EXPECT_EQ(ending.exit_status, 101);
  EXPECT_FALSE(ending.restart);
  EXPECT_EQ(lines_of(err.str()), (std::vector<std::string>{"thread 'gen-context' panicked: version does not parse",
                                                           "generated context panicked during creation"}));
}

TEST(Startup, WindowThatCannotBeCreatedEndsTheLoopWithStatus101) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test.sh starts Xvfb)";
  StartupParts parts = program_parts();
  parts.make_context = [](assets::AssetTable assets) {
    auto context = config::generated_context(std::move(assets));
    // A zero width passes configuration but makes window creation fail inside the loop, which
    // reaches the setup_failed ending.
    if (context) context->config.windows.front().width = 0;
    return context;
  };
  std::ostringstream err;
  const StartupEnding ending = run_application({}, parts, err);
  EXPECT_EQ(ending.exit_status, 101);
  EXPECT_EQ(err.str().rfind("Failed to setup app: window \"main\" has no usable size", 0), 0u) << err.str();
}

}  // namespace
}  // namespace pixmora::app

namespace pixmora::app {
namespace {

// The real program, without a display to open: the build fails, the process
// says so on standard error and ends with 101 without unwinding.
TEST(Program, WithoutADisplayEndsWithStatus101) {
  // env -u removes both display variables, so the build cannot open a window; rfind(…, 0) == 0
  // then checks that the fatal message starts standard error.
  auto done = system::run_to_completion(
      "/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "PIXMORA_LOG=off", PIXMORA_EXECUTABLE});
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->status.code, 101);
  EXPECT_EQ(done->stderr_bytes.rfind("error while running application: ", 0), 0u) << done->stderr_bytes;
}

}  // namespace
}  // namespace pixmora::app
