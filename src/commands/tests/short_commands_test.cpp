/*
 * Checks the commands that answer before dispatch returns: the version, the cancel, the tool check
 * and the default output folder. The output-folder tests put the app's Videos folder inside a
 * scratch folder and compare the reply with the path the command must report, whether or not it
 * could create the folder.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "commands/tests/command_harness.h"
#include "engine/cancel_flag.h"
#include "engine/messages.h"
#include "system/utf8.h"

namespace pixmora::commands::testing {
namespace {

namespace fs = std::filesystem;
using pixmora::testing::TempDir;

TEST(AppVersionTest, RepliesTheProjectVersionWhateverTheArguments) {
  // Arguments of any JSON type, object, null or array, are ignored.
  for (const char* args : {"{}", R"({"version":"2.0.0","x":[1]})", "null", "[1,2]"}) {
    EXPECT_EQ(answer_of("get_app_version", nlohmann::json::parse(args), app_in("/nonexistent")),
              Answered::reply("\"1.0.6\""))
        << args;
  }
  // Ties the literal above to the version the build was configured with.
  EXPECT_EQ(answer_of("get_app_version", {}, app_in("/nonexistent")),
            Answered::reply("\"" PIXMORA_PROJECT_VERSION "\""));
}

TEST(CancelExtractionTest, RepliesNullAndSetsTheFlag) {
  CANCEL_FLAG = false;
  // The extra argument is ignored, and the reply comes only after the flag is set.
  EXPECT_EQ(answer_of("cancel_extraction", {{"ignored", true}}, app_in("/nonexistent")), Answered::reply("null"));
  EXPECT_TRUE(CANCEL_FLAG.load());
  CANCEL_FLAG = false;
}

TEST(CheckFfmpegTest, RepliesEmptyTextWhenTheToolIsFound) {
  ToolFolder tool;
  // A found tool is answered with the empty string, JSON-encoded as "\"\"".
  EXPECT_EQ(answer_of("check_ffmpeg", {}, tool.app()), Answered::reply("\"\""));
}

TEST(CheckFfmpegTest, FailsWithTheLocatorsTextWithoutTheTool) {
  NoToolAnywhere nowhere;
  EXPECT_EQ(answer_of("check_ffmpeg", {}, nowhere.app()), Answered::error(get_lang_msg("ffmpeg_not_found", "zh")));
}

class DefaultOutputDirTest : public ::testing::Test {
 protected:
  // std::nullopt stands for a user without a Videos folder.
  Answered ask(const std::optional<fs::path>& videos) {
    auto app = app_in(scratch_.path());
    app->videos = videos;
    return answer_of("get_default_output_dir", {}, app);
  }
  static Answered path_reply(const fs::path& path) {
    // The path's raw bytes, made valid UTF-8 and encoded as a JSON string.
    return Answered::reply(nlohmann::json(system::lossy_utf8(path.native())).dump());
  }

  TempDir scratch_;
};

TEST_F(DefaultOutputDirTest, CreatesTheFolderInVideosAndFindsItAgain) {
  const fs::path videos = scratch_ / "home" / "Videos";
  const fs::path expected = videos / "extracted_frames";

  EXPECT_EQ(ask(videos), path_reply(expected));
  ASSERT_TRUE(fs::is_directory(expected));
  // A file placed inside shows that the second call finds the folder again without clearing it.
  std::ofstream(expected / "scene_001.jpg") << "kept";

  EXPECT_EQ(ask(videos), path_reply(expected));
  EXPECT_TRUE(fs::exists(expected / "scene_001.jpg"));
}

TEST_F(DefaultOutputDirTest, RepliesThePathWhenTheFolderCannotBeMade) {
  // A file where the Videos folder should be stops even a privileged user.
  const fs::path blocked = scratch_ / "Videos";
  std::ofstream(blocked) << "not a folder";
  // The reply is still the path, and the blocking file is left as it was.
  EXPECT_EQ(ask(blocked), path_reply(blocked / "extracted_frames"));
  EXPECT_TRUE(fs::is_regular_file(blocked));

  const fs::path read_only = scratch_ / "ReadOnly";
  fs::create_directory(read_only);
  // Owner read and execute only, so creating a folder inside is refused. The permissions are
  // restored at the end, so later work on scratch_ is not refused.
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(ask(read_only), path_reply(read_only / "extracted_frames"));
  fs::permissions(read_only, fs::perms::owner_all);
}

TEST_F(DefaultOutputDirTest, ReplacesInvalidUtf8InThePath) {
  const fs::path videos = scratch_ / "Vid\xff\xfe";
  // 0xff and 0xfe are not valid UTF-8: the reply shows each as U+FFFD, while the folder on disk
  // keeps the raw bytes.
  EXPECT_EQ(ask(videos), Answered::reply(nlohmann::json(scratch_.path().string() + "/Vid\uFFFD\uFFFD/extracted_frames").dump()));
  EXPECT_TRUE(fs::is_directory(videos / "extracted_frames"));
}

TEST_F(DefaultOutputDirTest, WithoutVideosFolderUsesTheFallbackBaseRelativeToTheWorkingFolder) {
  const fs::path previous = fs::current_path();
  // The fallback path is relative, so it is resolved against scratch_. The check runs before the
  // working folder is restored.
  fs::current_path(scratch_.path());
  const Answered answered = ask(std::nullopt);
  const bool created = fs::is_directory(scratch_.path() / "C:\\" / "extracted_frames");
  fs::current_path(previous);

  // The reply is the relative text "C:\" joined with "/extracted_frames", with its backslash
  // escaped by JSON.
  EXPECT_EQ(answered, Answered::reply(R"("C:\\/extracted_frames")"));
  EXPECT_TRUE(created);
}

}  // namespace
}  // namespace pixmora::commands::testing
