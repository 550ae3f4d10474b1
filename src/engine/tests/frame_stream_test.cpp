#include "engine/frame_stream.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "engine/testing/children.h"
#include "engine/testing/keystroke.h"
#include "engine/testing/log_capture.h"
#include "engine/testing/video_fixture.h"
#include "system/testing/child_family.h"

namespace pixmora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Kills `pid` once `limit` has passed, unless the test is done by then.
testing::Watchdog kill_after(pid_t pid, std::chrono::milliseconds limit) {
  return testing::Watchdog(limit, [pid] { ::kill(pid, SIGKILL); });
}

// Sets `flag` after `delay`, from another thread, as the page's cancel does.
std::jthread set_later(std::atomic<bool>& flag, std::chrono::milliseconds delay) {
  return std::jthread([&flag, delay] {
    std::this_thread::sleep_for(delay);
    flag.store(true);
  });
}

class FrameStreamTest : public ::testing::Test {
 protected:
  // A stand-in for the video tool: a shell script with `body`.
  fs::path tool(const std::string& body) {
    const fs::path path = dir_ / "tool";
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  Outcome<FrameStream, FrameStreamError> start(const std::string& body) {
    return FrameStream::start(tool(body), "v", cancel_);
  }

  TempDir dir_;
  std::atomic<bool> cancel_{false};
};

TEST_F(FrameStreamTest, RunsTheToolWithTheFourteenArgumentsAndTheNullDeviceForInputAndErrors) {
  const fs::path args = dir_ / "args";
  const fs::path in = dir_ / "stdin";
  const fs::path err = dir_ / "stderr";
  const testing::KeystrokeOnStandardInput keystroke;
  auto stream = FrameStream::start(
      tool("printf '%s\\n' \"$@\" > '" + args.string() + "'\nreadlink /proc/self/fd/0 > '" + in.string() +
           "'\nreadlink /proc/self/fd/2 > '" + err.string() + "'\nprintf 'abcdef'\n"),
      "my video; $(rm -rf x).mp4", cancel_);
  ASSERT_TRUE(stream);
  std::vector<uint8_t> frame(6);
  ASSERT_EQ(stream->read_frame(frame), FrameRead::frame);
  EXPECT_EQ(stream->read_frame(frame), FrameRead::ended);
  EXPECT_EQ(file_text(args), "-loglevel\nerror\n-nostats\n-i\n" + (fs::current_path() / "my video; $(rm -rf x).mp4").string() +
                                "\n-f\nimage2pipe\n-vcodec\nrawvideo\n-pix_fmt\nrgb24\n-vf\nfps=15\npipe:1\n");
  // A "q" typed at the application's terminal must not reach the tool.
  EXPECT_EQ(file_text(in), "/dev/null\n");
  EXPECT_EQ(file_text(err), "/dev/null\n");
}

// A relative path's leading letters up to a colon would name a protocol.
TEST(FrameStreamArguments, TheToolIsGivenAnAbsolutePath) {
  const fs::path here = fs::current_path();
  const std::pair<std::string, std::string> cases[] = {
      {"file:colon.mp4", (here / "file:colon.mp4").string()},
      {"pipe:0.mp4", (here / "pipe:0.mp4").string()},
      {"concat:a.mp4|b.mp4", (here / "concat:a.mp4|b.mp4").string()},
      {"videos/../clip.mp4", (here / "videos/../clip.mp4").string()},
      {"/v/file:clip.mp4", "/v/file:clip.mp4"},
      {"", ""},
  };
  for (const auto& [path, given] : cases) {
    const std::vector<std::string> args = frame_stream_arguments(path);
    ASSERT_EQ(args.size(), 14u);
    EXPECT_EQ(args[4], given) << path;
  }
  // Without a current folder a relative path still names no protocol.
  TempDir dir;
  fs::create_directory(dir / "gone");
  const testing::CurrentFolder gone(dir / "gone");
  fs::remove(dir / "gone");
  EXPECT_EQ(frame_stream_arguments("file:colon.mp4")[4], "./file:colon.mp4");
}

TEST_F(FrameStreamTest, ShortReadsAreContinuedAndAPartialFrameIsDropped) {
  // Three writes of three bytes with pauses arrive as separate reads.
  auto stream = start("for i in 1 2 3; do printf 'abc'; sleep 0.05; done\n");
  ASSERT_TRUE(stream);
  std::vector<uint8_t> frame(7);
  ASSERT_EQ(stream->read_frame(frame), FrameRead::frame);
  EXPECT_EQ(std::string(frame.begin(), frame.end()), "abcabca");
  EXPECT_EQ(stream->read_frame(frame), FrameRead::ended);
}

// What the tool started, the stand-in's two sleeps, goes with it.
TEST_F(FrameStreamTest, CancelKillsAndReapsTheToolWithWhatItStarted) {
  const fs::path family = dir_ / "family";
  auto stream = start(testing::start_two_sleeps(family) + "printf 'abc'\nwait\n");
  ASSERT_TRUE(stream);
  std::vector<uint8_t> frame(3);
  ASSERT_EQ(stream->read_frame(frame), FrameRead::frame);
  const pid_t pid = stream->pid();
  EXPECT_TRUE(stream->cancel().cancelled);
  EXPECT_TRUE(process_gone(pid));
  const std::vector<pid_t> pids = testing::recorded_pids(family);
  ASSERT_EQ(pids.size(), 2u);
  const std::vector<pid_t> running = testing::left_running(pids);
  EXPECT_EQ(running, std::vector<pid_t>{});
  testing::kill_all(running);
}

TEST_F(FrameStreamTest, ACancelStopsAWaitForAToolThatSendsNothing) {
  // Stopped before or inside a frame, or asleep: none of them writes again.
  for (const char* body : {"kill -STOP $$\n", "printf 'ab'\nkill -STOP $$\n", "exec sleep 30\n"}) {
    cancel_ = false;
    auto stream = start(body);
    ASSERT_TRUE(stream);
    const pid_t pid = stream->pid();
    const auto watchdog = kill_after(pid, std::chrono::seconds(3));
    const auto cancel = set_later(cancel_, std::chrono::milliseconds(200));
    std::vector<uint8_t> frame(3);
    EXPECT_EQ(stream->read_frame(frame), FrameRead::cancelled) << body;
    EXPECT_TRUE(stream->cancel().cancelled);
    EXPECT_TRUE(process_gone(pid)) << body;
  }
}

// The tool leaves two sleeps running, one of them holding its output: the
// stream still ends with the tool, and they end with it.
TEST_F(FrameStreamTest, FinishReportsHowTheToolEndedAndEndsWhatItLeftRunning) {
  struct Case {
    const char* ending;
    std::optional<int> code, signal;
  };
  const fs::path family = dir_ / "family";
  for (const Case& c : {Case{"", 0, std::nullopt}, Case{"exit 3\n", 3, std::nullopt},
                        Case{"kill -9 $$\n", std::nullopt, SIGKILL}}) {
    fs::remove(family);
    auto stream = start(testing::start_two_sleeps(family) + "printf 'abc'\n" + c.ending);
    ASSERT_TRUE(stream);
    // A stream that waits for the sleeps ends once they are killed.
    std::atomic<bool> waited_for_them = false;
    const testing::Watchdog watchdog(std::chrono::seconds(10), [&] {
      waited_for_them = true;
      testing::kill_all(testing::recorded_pids(family));
    });
    std::vector<uint8_t> frame(3);
    ASSERT_EQ(stream->read_frame(frame), FrameRead::frame);
    ASSERT_EQ(stream->read_frame(frame), FrameRead::ended);
    const pid_t pid = stream->pid();
    const StreamEnd end = stream->finish();
    EXPECT_FALSE(end.cancelled);
    ASSERT_TRUE(end.exit) << c.ending;
    EXPECT_EQ(end.exit->code, c.code) << c.ending;
    EXPECT_EQ(end.exit->signal, c.signal) << c.ending;
    EXPECT_TRUE(process_gone(pid));
    EXPECT_FALSE(waited_for_them) << c.ending;
    const std::vector<pid_t> running = testing::left_running(testing::recorded_pids(family));
    EXPECT_EQ(running, std::vector<pid_t>{}) << c.ending;
    testing::kill_all(running);
  }
}

// A descendant that left the tool's group, which no kill of the group
// reaches, holds the pipe open for 41 s after the tool exits: the stream
// still ends a moment after the exit, with the frame that came before.
TEST_F(FrameStreamTest, ALeftoverOutsideTheGroupDoesNotHoldTheStream) {
  const fs::path pid_file = dir_ / "leftover";
  auto stream = start("printf 'abc'\n" + testing::start_leftover_outside_group(pid_file) + "exit 0\n");
  ASSERT_TRUE(stream);
  const auto started = std::chrono::steady_clock::now();
  bool waited_for_it = false;
  {
    const testing::RecordedPidsWatch watch(pid_file, std::chrono::seconds(10));
    std::vector<uint8_t> frame(3);
    EXPECT_EQ(stream->read_frame(frame), FrameRead::frame);
    EXPECT_EQ(stream->read_frame(frame), FrameRead::ended);
    waited_for_it = watch.fired();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(waited_for_it);
  const StreamEnd end = stream->finish();
  testing::kill_all(testing::recorded_pids(pid_file));
  EXPECT_FALSE(end.cancelled);
  ASSERT_TRUE(end.exit);
  EXPECT_TRUE(end.exit->success());
}

TEST_F(FrameStreamTest, ACancelEndsTheWaitForAToolThatLingersAfterItsStream) {
  auto stream = start("printf 'abc'\nexec >&-\nexec sleep 30\n");
  ASSERT_TRUE(stream);
  const pid_t pid = stream->pid();
  const auto watchdog = kill_after(pid, std::chrono::seconds(3));
  std::vector<uint8_t> frame(3);
  ASSERT_EQ(stream->read_frame(frame), FrameRead::frame);
  ASSERT_EQ(stream->read_frame(frame), FrameRead::ended);
  const auto cancel = set_later(cancel_, std::chrono::milliseconds(200));
  const StreamEnd end = stream->finish();
  EXPECT_TRUE(end.cancelled);
  EXPECT_FALSE(end.exit);
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(FrameStreamTest, LogsThePipeCapacityItGot) {
  testing::LogCapture log;
  auto stream = start("exit 0\n");
  ASSERT_TRUE(stream);
  EXPECT_EQ(log.texts(spdlog::level::debug), std::vector<std::string>{"🚰 帧流管道容量: 1048576 字节"});
}

TEST_F(FrameStreamTest, AnEndedStreamIsReapedAfterItIsDropped) {
  pid_t pid = -1;
  {
    auto stream = start("printf 'abc'\n");
    ASSERT_TRUE(stream);
    pid = stream->pid();
    std::vector<uint8_t> frame(4);
    EXPECT_EQ(stream->read_frame(frame), FrameRead::ended);
  }
  // Reaping happens in the background; a zombie would stay forever.
  for (int i = 0; i < 200 && !process_gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(FrameStreamTest, AToolThatCannotStartGivesItsErrorNumber) {
  auto stream = FrameStream::start(dir_ / "absent", "v", cancel_);
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().kind, FrameStreamError::Kind::cannot_start);
  EXPECT_EQ(stream.error().os_error, ENOENT);
}

}  // namespace
}  // namespace pixmora
