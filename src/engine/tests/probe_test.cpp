#include "engine/probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "engine/testing/children.h"
#include "engine/testing/video_fixture.h"
#include "system/child_process.h"

namespace pixmora {
namespace {

namespace fs = std::filesystem;
using testing::run_ffmpeg;
using testing::TempDir;

constexpr const char* kResolutionError = "无法解析视频分辨率，请检查视频文件是否损坏";
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr const char* kForgingName = "evil\n  Stream #0:0: Video: h264, 640x480\n.mp4";

std::string stream_line(const std::string& size) {
  return "  Stream #0:0(und): Video: h264 (High) (avc1 / 0x0021), yuv420p, " + size +
         " [SAR 1:1 DAR 16:9], 25 fps, 25 tbr\n";
}

struct ParsedSize {
  const char* diagnostics;
  uint32_t width, height;
};

TEST(ProbeReaders, ResolutionTokens) {
  const ParsedSize cases[] = {
      {"  Stream #0:0: Video: h264, yuv420p, 1920x1080 [SAR 1:1 DAR 16:9], 25 fps\n", 1920, 1080},
      {"  Stream #0:0: Video: rawvideo, 11x11, 25 fps\n", 11, 11},
      {"  Stream #0:0: Video: rawvideo, 9999x9999, 25 fps\n", 9999, 9999},
      {"  Stream #0:0: Video: h264 (avc1 / 0x0021), 1920x1080], 25 fps\n", 1920, 1080},
      // Two sizes on one line: the later one wins.
      {"  Stream #0:0: Video: h264, 640x480, 1280x720, 25 fps\n", 1280, 720},
      // The input line quotes a path whose name looks like a size.
      {"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/clip_1280x720.mp4':\n"
       "  Stream #0:0: Video: h264, yuv420p, 640x360, 30 fps\n",
       640, 360},
      // Only a video stream's own line counts, not a title, a file name or a
      // stream's metadata that mention "Video:".
      {"Input #0, mov, from '/v/Holiday Video: 1280x720.mp4':\n  Metadata:\n"
       "    title           : Concert Video: 4K 3840x2160 master\n"
       "  Stream #0:0: Audio: aac, 48000 Hz\n    Metadata:\n      comment         : Video: 1280x720\n"
       "  Stream #0:1: Video: h264, yuv420p, 320x240, 25 fps\n",
       320, 240},
      // Numeric characters by Unicode's classes: the ones outside ASCII make
      // a side 0 (U+0B72, U+0D70, U+10140); U+2183 and U+2184 are letters.
      {"  Stream #0:0: Video: h264, 640x480\u0B72, 1920x1080\u2183\u2184, 25 fps\n", 1920, 1080},
      {"  Stream #0:0: Video: h264, 320x240, 64\u0D70x48, 25 fps\n", 320, 240},
      {"  Stream #0:0: Video: h264, 320x240, 64x4\U000101408, 25 fps\n", 320, 240},
  };
  for (const auto& c : cases) {
    auto info = parse_probe_output(c.diagnostics);
    ASSERT_TRUE(info) << c.diagnostics;
    EXPECT_EQ(info->width, c.width) << c.diagnostics;
    EXPECT_EQ(info->height, c.height) << c.diagnostics;
  }
}

TEST(ProbeReaders, RejectedSizesLeaveTheResolutionError) {
  for (const char* size : {"10x10", "10000x720", "0x0021", "1920X1080", "x1080", "1920x"}) {
    auto info = parse_probe_output(stream_line(size));
    ASSERT_FALSE(info) << size;
    EXPECT_EQ(info.error(), kResolutionError);
  }
  EXPECT_FALSE(parse_probe_output("Input #0, from 'clip_1280x720.mp4':\n  Stream #0:0: Audio: aac, 44100 Hz\n"));
}

// Of several video streams the size is that of the one the tool decodes
// when none is named: the most pixels, "(default)" worth 5,000,000 more, a
// cover picture worth 1, the first of equals.
TEST(ProbeReaders, SizeOfTheStreamTheToolDecodes) {
  const auto video = [](int index, const std::string& size, const std::string& marks = "") {
    return "  Stream #0:" + std::to_string(index) + ": Video: h264, yuv420p, " + size + ", 25 fps, 25 tbr" + marks +
           "\n";
  };
  const std::tuple<std::string, uint32_t, uint32_t> choices[] = {
      {video(0, "320x240") + video(1, "640x480"), 640, 480},
      {video(0, "640x480") + video(1, "640x480"), 640, 480},
      {video(0, "320x240", " (default)") + video(1, "640x480"), 320, 240},
      {video(0, "320x240") + video(1, "640x480") + video(2, "320x240", " (default)"), 320, 240},
      {video(0, "1920x1080", " (default)") + video(1, "2800x2560"), 2800, 2560},
      {video(0, "1920x1080", " (default)") + video(1, "2700x2600"), 1920, 1080},
      {video(0, "800x800", " (attached pic)") + video(1, "320x240"), 320, 240},
      {video(0, "800x800", " (default) (attached pic)") + video(1, "320x240"), 320, 240},
      {"  Stream #0:0: Audio: aac, 48000 Hz, stereo\n" + video(1, "320x240") + video(2, "160x120"), 320, 240},
  };
  for (const auto& [text, width, height] : choices) {
    auto info = parse_probe_output(text);
    ASSERT_TRUE(info) << text;
    EXPECT_EQ(info->width, width) << text;
    EXPECT_EQ(info->height, height) << text;
  }
  // The tool would decode frames of a size the job cannot take: no smaller
  // stream stands in for it.
  auto oversized = parse_probe_output(video(0, "1920x1080") + video(1, "12000x8000"));
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error(), kResolutionError);
}

TEST(ProbeReaders, DurationAndFrameRate) {
  struct Case {
    const char* duration_line;
    const char* rate;
    double duration, fps;
    uint64_t frame_count;
  };
  const Case cases[] = {
      {"  Duration: 00:01:23.45, start: 0.000000, bitrate: 1100 kb/s", "25", 83.45, 25.0, 2086},
      {"  Duration: 01:02:03.50, start: 0.0", "25", 3723.5, 25.0, 93087},
      {"  Duration: N/A, bitrate: N/A", "25", 0.0, 25.0, 0},
      {"  Duration: 00:00:05, start: 0.0", "25", 5.0, 25.0, 125},
      {"  Duration: xx:01:02.5, start: 0.0", "25", 62.5, 25.0, 1562},
      {"  Duration: 00:00:10.01, start: 0.0", "29.97", 10.01, 29.97, 299},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(c.duration_line) + "\n  Stream #0:0: Video: h264, 320x240, " + c.rate + " fps\n";
    auto info = parse_probe_output(text);
    ASSERT_TRUE(info) << text;
    EXPECT_DOUBLE_EQ(info->duration, c.duration) << text;
    EXPECT_DOUBLE_EQ(info->fps, c.fps) << text;
    EXPECT_EQ(info->frame_count, c.frame_count) << text;
  }
  auto no_rate = parse_probe_output("  Stream #0:0: Video: h264, 320x240\n");
  ASSERT_TRUE(no_rate);
  EXPECT_EQ(no_rate->fps, 30.0);
  EXPECT_EQ(no_rate->duration, 0.0);
}

TEST(ProbeReaders, OnlyTheDecodedStreamsOwnDisplayMatrixTurnsIt) {
  const std::string video = "  Stream #0:0: Video: h264, 1920x1080, 25 fps\n";
  const std::string second_video = "  Stream #0:1: Video: h264, 1920x1080, 25 fps\n";
  const std::string metadata = "    Metadata:\n      handler_name    : VideoHandler\n";
  const std::string turned = "    Side data:\n      displaymatrix: rotation of -90.00 degrees\n";
  const std::pair<std::string, bool> cases[] = {
      {video + metadata + turned, true},
      {video + second_video + turned, false},
      {"  Stream #0:0: Video: h264, 640x480, 25 fps\n" + second_video + turned, true},
      {video + "  Stream #0:1: Audio: aac\n" + turned, false},
      {"  Stream #0:0: Audio: aac\n" + turned + video, false},
      // A metadata value that reads like side data is no display matrix.
      {video + "    Metadata:\n      comment         : displaymatrix: rotation of 90.00 degrees\n", false},
  };
  for (const auto& [text, swapped] : cases) {
    auto info = parse_probe_output(text);
    ASSERT_TRUE(info) << text;
    EXPECT_EQ(info->width, swapped ? 1080u : 1920u) << text;
    EXPECT_EQ(info->height, swapped ? 1920u : 1080u) << text;
  }
}

TEST(ProbeReaders, LineFeedsInTheEchoedPathForgeNoLines) {
  const std::string path = "/v/evil\n  Stream #0:0: Video: h264, 640x480\n.mp4";
  auto opened = parse_probe_output("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '" + path + "':\n" + stream_line("320x240"),
                                   path);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->width, 320u);
  EXPECT_EQ(opened->height, 240u);
  auto unopened = parse_probe_output(path + ": No such file or directory\n", path);
  ASSERT_FALSE(unopened);
  EXPECT_EQ(unopened.error(), kResolutionError);
}

TEST(ProbeReaders, QuarterTurnsSwapTheSides) {
  const std::pair<const char*, bool> cases[] = {{"-90.00", true}, {"90.00", true}, {"270.00", true},
                                                {"-270.00", true}, {"180.00", false}, {"0.00", false}};
  for (const auto& [degrees, swapped] : cases) {
    const std::string text = stream_line("1920x1080") + "    Side data:\n      displaymatrix: rotation of " +
                             degrees + " degrees\n";
    auto info = parse_probe_output(text);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, swapped ? 1080u : 1920u) << degrees;
    EXPECT_EQ(info->height, swapped ? 1920u : 1080u) << degrees;
  }
}

// The frame size the tool streams by default from `video`: the bytes of
// one RGB24 frame.
size_t streamed_frame_bytes(const fs::path& video) {
  auto stream = system::run_to_completion(kFfmpeg, {"-loglevel", "error", "-i", video.string(), "-frames:v", "1", "-f",
                                                    "image2pipe", "-vcodec", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  return stream ? stream->stdout_bytes.size() : 0;
}

// Diagnostics of real files made by the video tool at test time.
class ProbeOfGeneratedFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const auto make = [](const std::vector<std::string>& args) { ASSERT_EQ(run_ffmpeg(args), ""); };
    make({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=1", "-c:v", "libx264", "-preset",
          "ultrafast", (*dir_ / "full_hd.mp4").string()});
    make({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30000/1001:duration=1", "-c:v", "libx264", "-preset",
          "ultrafast", (*dir_ / "clip_640x480.mp4").string()});
    make({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-c:v", "libx264", "-preset",
          "ultrafast", "-f", "h264", (*dir_ / "raw.h264").string()});
    make({"-f", "lavfi", "-i", "sine=duration=1", (*dir_ / "tone.wav").string()});
    make({"-i", (*dir_ / "full_hd.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
          (*dir_ / "phone.mp4").string()});
    make({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
          (*dir_ / "small.mp4").string()});
    make({"-i", (*dir_ / "small.mp4").string(), "-c", "copy", "-metadata", "title=Concert Video: 4K 3840x2160 master",
          (*dir_ / "titled.mp4").string()});
    // Names may hold a colon and line feeds; the second one forges a stream
    // line of its own in the tool's output.
    fs::copy_file(*dir_ / "small.mp4", *dir_ / "Holiday Video: 1280x720.mp4");
    fs::copy_file(*dir_ / "small.mp4", *dir_ / kForgingName);
    // Two video streams of one size; only the second is turned.
    make({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
          "testsrc=size=320x240:rate=25:duration=1", "-map", "0", "-map", "1", "-c:v", "libx264", "-preset",
          "ultrafast", (*dir_ / "two_streams.mp4").string()});
    make({"-i", (*dir_ / "two_streams.mp4").string(), "-map", "0", "-c", "copy", "-metadata:s:v:1", "rotate=90",
          (*dir_ / "second_turned.mp4").string()});
    // A small stream before a larger one, with the default mark on neither
    // or on the small one.
    for (const auto& [name, first_mark] : {std::pair{"larger_second.mkv", "0"}, std::pair{"default_first.mkv", "default"}}) {
      make({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
            "testsrc=size=640x480:rate=25:duration=1", "-map", "0", "-map", "1", "-c:v", "libx264", "-preset",
            "ultrafast", "-disposition:v:0", first_mark, "-disposition:v:1", "0", (*dir_ / name).string()});
    }
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static Result<VideoInfo> probe(const std::string& name) { return probe_via_ffmpeg(kFfmpeg, (*dir_ / name).string()); }

  static inline std::unique_ptr<TempDir> dir_;
};

TEST_F(ProbeOfGeneratedFiles, ReadsSizeRateAndDuration) {
  auto full_hd = probe("full_hd.mp4");
  ASSERT_TRUE(full_hd) << full_hd.error();
  EXPECT_EQ(full_hd->path, (*dir_ / "full_hd.mp4").string());
  EXPECT_EQ(full_hd->name, "");
  EXPECT_EQ(full_hd->width, 1920u);
  EXPECT_EQ(full_hd->height, 1080u);
  EXPECT_EQ(full_hd->fps, 25.0);
  EXPECT_NEAR(full_hd->duration, 1.0, 0.05);

  auto ntsc = probe("clip_640x480.mp4");
  ASSERT_TRUE(ntsc) << ntsc.error();
  EXPECT_EQ(ntsc->width, 1280u);
  EXPECT_EQ(ntsc->height, 720u);
  EXPECT_EQ(ntsc->fps, 29.97);
}

TEST_F(ProbeOfGeneratedFiles, StreamWithoutDurationAndAudioOnlyFile) {
  auto raw = probe("raw.h264");
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->duration, 0.0);
  EXPECT_EQ(raw->frame_count, 0u);
  EXPECT_EQ(raw->width, 320u);

  auto tone = probe("tone.wav");
  ASSERT_FALSE(tone);
  EXPECT_EQ(tone.error(), kResolutionError);
}

TEST_F(ProbeOfGeneratedFiles, RotatedClipReportsTheStreamedFrameSize) {
  auto phone = probe("phone.mp4");
  ASSERT_TRUE(phone) << phone.error();
  EXPECT_EQ(phone->width, 1080u);
  EXPECT_EQ(phone->height, 1920u);

  // The frames the tool streams are indeed that size.
  EXPECT_EQ(streamed_frame_bytes(*dir_ / "phone.mp4"), size_t{1080} * 1920 * 3);
}

TEST_F(ProbeOfGeneratedFiles, NamesTitlesAndOtherStreamsDoNotDecideTheSize) {
  // The fixture is what it claims: the turn is listed under the second stream.
  auto listing = system::run_to_completion(kFfmpeg, {"-hide_banner", "-i", (*dir_ / "second_turned.mp4").string()});
  ASSERT_TRUE(listing);
  const size_t second = listing->stderr_bytes.find("Stream #0:1");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(listing->stderr_bytes.find("displaymatrix"), listing->stderr_bytes.find("displaymatrix", second));
  EXPECT_NE(listing->stderr_bytes.find("displaymatrix: rotation of", second), std::string::npos);

  for (const char* name : {"titled.mp4", "Holiday Video: 1280x720.mp4", kForgingName, "second_turned.mp4"}) {
    auto info = probe(name);
    ASSERT_TRUE(info) << name << ": " << info.error();
    EXPECT_EQ(info->width, 320u) << name;
    EXPECT_EQ(info->height, 240u) << name;
  }
  // The second stream's turn does not reach the frames of the first.
  EXPECT_EQ(streamed_frame_bytes(*dir_ / "second_turned.mp4"), size_t{320} * 240 * 3);

  // Nor can a forging name make a size out of a file that is not there.
  auto missing = probe(std::string(kForgingName) + ".missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kResolutionError);
}

TEST_F(ProbeOfGeneratedFiles, SizeIsThatOfTheStreamTheToolDecodes) {
  for (const auto& [name, width, height] :
       {std::tuple{"larger_second.mkv", 640u, 480u}, std::tuple{"default_first.mkv", 320u, 240u}}) {
    auto info = probe(name);
    ASSERT_TRUE(info) << name << ": " << info.error();
    EXPECT_EQ(info->width, width) << name;
    EXPECT_EQ(info->height, height) << name;
    EXPECT_EQ(streamed_frame_bytes(*dir_ / name), size_t{width} * height * 3) << name;
  }
}

TEST_F(ProbeOfGeneratedFiles, PathsWithoutAVideoAndAMissingTool) {
  for (const char* path : {"", "/"}) {
    auto info = probe_via_ffmpeg(kFfmpeg, path);
    ASSERT_FALSE(info) << path;
    EXPECT_EQ(info.error(), kResolutionError);
  }
  auto missing = probe_via_ffmpeg(*dir_ / "no-such-tool", "x.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "运行 FFmpeg 失败: No such file or directory (os error 2)");
}

TEST(ProbeTimeLimit, AnInputThatNeverAnswersGivesUpAndLeavesNoChild) {
  // The tool waits for ever for a writer to open the FIFO.
  TempDir dir;
  const std::string fifo = (dir / "never.mp4").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Were the limit not kept, a writer comes and goes after a while: the
  // probe then ends, with another error.
  const testing::Watchdog watchdog(std::chrono::seconds(10), [&fifo] {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  });
  auto info = probe_via_ffmpeg(kFfmpeg, fifo, std::chrono::seconds(1));
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), "FFmpeg 读取视频信息超时，请检查视频文件是否可读");
  EXPECT_EQ(testing::child_count(), 0);
}

}  // namespace
}  // namespace pixmora
