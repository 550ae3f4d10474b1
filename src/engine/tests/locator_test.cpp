/*
 * Tests find_ffmpeg, which takes the first existing entry named ffmpeg-<target triple> beside the
 * executable, then in the resources folder, then in its bin folder. Failing those, it takes the
 * first trimmed line that `which` prints. Each test sets PATH to one temporary folder holding a
 * scripted `which`, so the fallback's output and exit status are under the test's control. Every
 * failure gives the one error text in kNotFound.
 */
#include "engine/locator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "engine/testing/recording_app.h"
#include "engine/testing/video_fixture.h"

namespace pixmora {
namespace {

namespace fs = std::filesystem;
using testing::RecordingApp;
using testing::TempDir;

// The single error text returned for a failing exit status, empty output or a missing `which`.
constexpr const char* kNotFound = "未找到内置的 FFmpeg 引擎，请确认打包路径是否正确";

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "";
}

// owner_all sets the execute bit, so the script can be run through its shebang line.
void write_script(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

// Each test runs with a PATH it controls, holding a "which" of its own.
class Locator : public ::testing::Test {
 protected:
  // PATH is saved for TearDown, and is set to a folder of the test's own.
  void SetUp() override {
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_ / "path").c_str(), 1);
    fs::create_directories(dir_ / "path");
    app_.executable = dir_ / "app" / "pixmora";
    app_.resources = dir_ / "resources";
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  // The output sits inside printf's single quotes, so escapes such as \n and \t reach printf and
  // become real characters; the output must not contain a single quote.
  void which_prints(const std::string& output, int status = 0) {
    write_script(dir_ / "path" / "which", "printf '" + output + "'\nexit " + std::to_string(status) + "\n");
  }

  TempDir dir_;
  RecordingApp app_;
  std::string saved_path_;
};

// Each touch adds a candidate higher in the search order, and the result moves to it; the path
// printed by `which` is ignored while any candidate exists.
TEST_F(Locator, SearchesBesideTheExecutableThenResourcesThenTheirBin) {
  const std::string name = ffmpeg_file_name();
  EXPECT_EQ(name, std::string("ffmpeg-") + PIXMORA_TARGET_TRIPLE);
  which_prints("/usr/local/bin/ffmpeg\\n");
  touch(dir_ / "resources" / "bin" / name);
  EXPECT_EQ(find_ffmpeg(app_).value(), dir_ / "resources" / "bin" / name);
  touch(dir_ / "resources" / name);
  EXPECT_EQ(find_ffmpeg(app_).value(), dir_ / "resources" / name);
  touch(dir_ / "app" / name);
  EXPECT_EQ(find_ffmpeg(app_).value(), dir_ / "app" / name);
}

// A folder of that name is accepted too. The bare app has no executable or resource paths, so the
// lookup falls through to `which`.
TEST_F(Locator, AFolderOfTheToolsNameCountsAndUnknownFoldersAreSkipped) {
  fs::create_directories(dir_ / "app" / ffmpeg_file_name());
  EXPECT_EQ(find_ffmpeg(app_).value(), dir_ / "app" / ffmpeg_file_name());

  RecordingApp bare;  // neither executable nor resource folder known
  which_prints("/opt/ffmpeg\\n");
  EXPECT_EQ(find_ffmpeg(bare).value(), fs::path("/opt/ffmpeg"));
}

// The tool takes only the first line and trims surrounding spaces, tabs and carriage returns.
TEST_F(Locator, TakesTheFirstLineThatWhichPrints) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/local/bin/ffmpeg\\n", "/usr/local/bin/ffmpeg"},
      {"/first/ffmpeg\\n/second/ffmpeg\\n", "/first/ffmpeg"},
      {"/crlf/ffmpeg\\r\\n", "/crlf/ffmpeg"},
      {"  /padded/ffmpeg \\t\\n", "/padded/ffmpeg"},
  };
  for (const auto& [output, expected] : cases) {
    which_prints(output);
    auto found = find_ffmpeg(app_);
    ASSERT_TRUE(found) << output;
    EXPECT_EQ(found.value(), fs::path(expected)) << output;
  }
}

// A nonzero exit fails even though a path was printed.
TEST_F(Locator, FailsWhenWhichFailsPrintsNothingOrIsMissing) {
  which_prints("/usr/bin/ffmpeg\\n", 1);
  EXPECT_EQ(find_ffmpeg(app_).error(), kNotFound);
  which_prints("");
  EXPECT_EQ(find_ffmpeg(app_).error(), kNotFound);
  fs::remove(dir_ / "path" / "which");
  EXPECT_EQ(find_ffmpeg(app_).error(), kNotFound);
}

}  // namespace
}  // namespace pixmora
