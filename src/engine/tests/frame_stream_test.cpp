#include "engine/frame_stream.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "engine/testing/video_fixture.h"

namespace pixmora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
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

  TempDir dir_;
};

TEST_F(FrameStreamTest, RunsTheToolWithTheFourteenArgumentsAndNoStandardError) {
  const fs::path args = dir_ / "args";
  const fs::path err = dir_ / "stderr";
  auto stream = FrameStream::start(
      tool("printf '%s\\n' \"$@\" > '" + args.string() + "'\nreadlink /proc/self/fd/2 > '" + err.string() +
           "'\nprintf 'abcdef'\n"),
      "my video; $(rm -rf x).mp4");
  ASSERT_TRUE(stream);
  std::vector<uint8_t> frame(6);
  ASSERT_TRUE(stream->read_frame(frame));
  EXPECT_FALSE(stream->read_frame(frame));
  EXPECT_EQ(file_text(args),
            "-loglevel\nerror\n-nostats\n-i\nmy video; $(rm -rf x).mp4\n-f\nimage2pipe\n-vcodec\nrawvideo\n"
            "-pix_fmt\nrgb24\n-vf\nfps=15\npipe:1\n");
  EXPECT_EQ(file_text(err), "/dev/null\n");
}

TEST_F(FrameStreamTest, ShortReadsAreContinuedAndAPartialFrameIsDropped) {
  // Three writes of three bytes with pauses arrive as separate reads.
  auto stream = FrameStream::start(tool("for i in 1 2 3; do printf 'abc'; sleep 0.05; done\n"), "v");
  ASSERT_TRUE(stream);
  std::vector<uint8_t> frame(7);
  ASSERT_TRUE(stream->read_frame(frame));
  EXPECT_EQ(std::string(frame.begin(), frame.end()), "abcabca");
  EXPECT_FALSE(stream->read_frame(frame));
}

TEST_F(FrameStreamTest, CancelKillsAndReapsTheTool) {
  auto stream = FrameStream::start(tool("printf 'abc'\nexec sleep 30\n"), "v");
  ASSERT_TRUE(stream);
  std::vector<uint8_t> frame(3);
  ASSERT_TRUE(stream->read_frame(frame));
  const pid_t pid = stream->pid();
  stream->cancel();
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(FrameStreamTest, AnEndedStreamIsReapedAfterItIsDropped) {
  pid_t pid = -1;
  {
    auto stream = FrameStream::start(tool("printf 'abc'\n"), "v");
    ASSERT_TRUE(stream);
    pid = stream->pid();
    std::vector<uint8_t> frame(4);
    EXPECT_FALSE(stream->read_frame(frame));
  }
  // Reaping happens in the background; a zombie would stay forever.
  for (int i = 0; i < 200 && !process_gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(FrameStreamTest, AToolThatCannotStartGivesItsErrorNumber) {
  auto stream = FrameStream::start(dir_ / "absent", "v");
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().kind, FrameStreamError::Kind::cannot_start);
  EXPECT_EQ(stream.error().os_error, ENOENT);
}

}  // namespace
}  // namespace pixmora
