/*
 * Checks how command_dispatch sorts calls by name. Names outside its table are declined and left
 * untouched, short commands answer on the calling thread, and long commands answer from another
 * thread. Each case reads the AnswerLog that its RecordingAnswer writes into.
 */
#include <gtest/gtest.h>

#include "commands/tests/command_harness.h"
#include "engine/cancel_flag.h"

namespace pixmora::commands::testing {
namespace {

TEST(DispatchTest, NamesOutsideTheTableAreNotTaken) {
  // Near misses in case, spacing, separator and length, a trailing line feed, and names close to
  // table entries. None of them may be taken.
  for (const char* name : {"", "Check_ffmpeg", "CHECK_FFMPEG", "check_ffmpeg ", " check_ffmpeg", "check-ffmpeg",
                           "check_ffmpe", "get_app_version\n", "get_video_info2", "extract_keyframe",
                           "plugin:event|listen", "cancel"}) {
    auto log = std::make_shared<AnswerLog>();
    Call call{name, nlohmann::json::object(), std::make_unique<RecordingAnswer>(log), app_in("/nonexistent")};
    EXPECT_FALSE(command_dispatch(call)) << '"' << name << '"';
    // Untouched, so that the shell can still answer it.
    EXPECT_EQ(call.name, name);
    EXPECT_NE(call.answer, nullptr);
    EXPECT_TRUE(log->answers().empty());
  }
}

TEST(DispatchTest, ShortCommandsAreAnsweredOnceOnTheCallingThread) {
  for (const char* name : {"check_ffmpeg", "get_app_version", "get_default_output_dir", "cancel_extraction"}) {
    pixmora::testing::TempDir folder;
    auto app = app_in(folder.path());
    app->videos = folder.path();
    Dispatched sent = dispatch(name, nlohmann::json::object(), app);
    EXPECT_TRUE(sent.taken) << name;
    // A log holding exactly the calling thread's id proves two things without any wait: there was
    // one answer, and it came before dispatch returned.
    EXPECT_EQ(sent.answers->threads(), std::vector{std::this_thread::get_id()}) << name;
  }
  // cancel_extraction in the loop raised the process-wide flag, and clearing it keeps later tests
  // from starting out cancelled.
  CANCEL_FLAG = false;
}

TEST(DispatchTest, LongCommandsAreAnsweredOnceByATask) {
  for (const char* name : {"get_video_info", "extract_keyframes"}) {
    Dispatched sent = dispatch(name, nlohmann::json::object(), app_in("/nonexistent"));
    EXPECT_TRUE(sent.taken) << name;
    // The answer comes later from a task, so the test waits before reading the threads. What the
    // answer says is not checked here.
    ASSERT_TRUE(sent.answers->wait()) << name;
    const auto threads = sent.answers->threads();
    ASSERT_EQ(threads.size(), 1u) << name;
    EXPECT_NE(threads.front(), std::this_thread::get_id()) << name;
  }
}

}  // namespace
}  // namespace pixmora::commands::testing
