#include "engine/probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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

// The tool's mapping of input stream 0:`index` to its one output stream.
std::string mapping_of(int index) {
  return "Stream mapping:\n  Stream #0:" + std::to_string(index) +
         " -> #0:0 (h264 (native) -> wrapped_avframe (native))\nOutput #0, null, to 'pipe:':\n";
}

Result<VideoInfo> parse(std::string_view listing, std::string_view mapping = {}) {
  return ProbeListing(listing).video_info(mapping);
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
    auto info = parse(c.diagnostics);
    ASSERT_TRUE(info) << c.diagnostics;
    EXPECT_EQ(info->width, c.width) << c.diagnostics;
    EXPECT_EQ(info->height, c.height) << c.diagnostics;
  }
}

TEST(ProbeReaders, RejectedSizesLeaveTheResolutionError) {
  for (const char* size : {"10x10", "10000x720", "0x0021", "1920X1080", "x1080", "1920x"}) {
    auto info = parse(stream_line(size));
    ASSERT_FALSE(info) << size;
    EXPECT_EQ(info.error(), kResolutionError);
  }
  EXPECT_FALSE(parse("Input #0, from 'clip_1280x720.mp4':\n  Stream #0:0: Audio: aac, 44100 Hz\n"));
}

// Of several video streams, cover pictures included, the size is that of
// the one the tool maps; the listing alone cannot tell, since the tool
// prefers a stream that sent packets while it probed.
TEST(ProbeReaders, SizeOfTheStreamTheToolMaps) {
  const auto video = [](int index, const std::string& size, const std::string& marks = "") {
    return "  Stream #0:" + std::to_string(index) + ": Video: h264, yuv420p, " + size + ", 25 fps, 25 tbr" + marks +
           "\n";
  };
  const std::string two = video(0, "320x240") + video(1, "640x480");
  EXPECT_FALSE(ProbeListing(video(0, "320x240")).needs_mapping());
  EXPECT_FALSE(ProbeListing("  Stream #0:0: Audio: aac\n" + video(1, "320x240")).needs_mapping());
  EXPECT_TRUE(ProbeListing(two).needs_mapping());
  EXPECT_TRUE(ProbeListing(video(0, "320x240") + video(1, "600x600", " (attached pic)")).needs_mapping());

  const std::tuple<std::string, std::string, uint32_t, uint32_t> choices[] = {
      // The larger stream is not the mapped one when it starts late.
      {two, mapping_of(0), 320, 240},
      {two, mapping_of(1), 640, 480},
      {video(0, "800x800", " (attached pic)") + video(1, "320x240"), mapping_of(1), 320, 240},
      {"  Stream #0:0: Audio: aac, 48000 Hz, stereo\n" + video(1, "320x240") + video(2, "160x120"), mapping_of(2), 160,
       120},
      // Stream ids as MPEG-TS and MP4 listings write them.
      {"  Stream #0:0[0x1e0]: Video: mpeg2video, 720x576, 25 fps\n  Stream #0:1[0x1e1]: Video: h264, 320x240\n",
       mapping_of(1), 320, 240},
      {"  Stream #0:0[0x1](und): Video: h264, 640x480\n  Stream #0:1[0x0]: Video: png, 600x600 (attached pic)\n",
       mapping_of(0), 640, 480},
      // A single video stream needs no mapping.
      {video(0, "320x240"), "", 320, 240},
      // A forged mapping can only stand before the tool's own, in the
      // listing that it repeats; the section ends at its first other line.
      {two, "Stream mapping:\n  Stream #0:1 -> #0:0 (h264)\n" + mapping_of(0), 320, 240},
      {two, mapping_of(0) + "  Stream #0:1 -> #0:0 (h264)\n", 320, 240},
  };
  for (const auto& [listing, mapping, width, height] : choices) {
    auto info = parse(listing, mapping);
    ASSERT_TRUE(info) << listing << mapping;
    EXPECT_EQ(info->width, width) << listing << mapping;
    EXPECT_EQ(info->height, height) << listing << mapping;
  }

  // No stream is guessed when the mapping does not name exactly one listed
  // video stream, or names a cover picture or a size the job cannot take.
  const std::pair<std::string, std::string> unresolved[] = {
      {two, ""},
      {two, "Stream mapping:\n"},
      {two, "  Stream #0:0 -> #0:0 (h264 (native) -> wrapped_avframe (native))\n"},
      {two, mapping_of(2)},
      {"  Stream #0:0: Audio: aac\n" + video(1, "320x240") + video(2, "640x480"), mapping_of(0)},
      {video(0, "800x800", " (attached pic)") + video(1, "320x240"), mapping_of(0)},
      {video(0, "1920x1080") + video(1, "12000x8000"), mapping_of(1)},
      // A listing never names a stream twice.
      {two + video(1, "160x120"), mapping_of(1)},
      // One cover picture alone, marked as the default or not.
      {video(0, "600x600", " (attached pic)"), ""},
      {"  Stream #0:0: Audio: mp3\n" + video(1, "600x600", " (default) (attached pic)"), mapping_of(1)},
  };
  for (const auto& [listing, mapping] : unresolved) {
    auto info = parse(listing, mapping);
    ASSERT_FALSE(info) << listing << mapping;
    EXPECT_EQ(info.error(), kResolutionError);
  }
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
    auto info = parse(text);
    ASSERT_TRUE(info) << text;
    EXPECT_DOUBLE_EQ(info->duration, c.duration) << text;
    EXPECT_DOUBLE_EQ(info->fps, c.fps) << text;
    EXPECT_EQ(info->frame_count, c.frame_count) << text;
  }
  auto no_rate = parse("  Stream #0:0: Video: h264, 320x240\n");
  ASSERT_TRUE(no_rate);
  EXPECT_EQ(no_rate->fps, 30.0);
  EXPECT_EQ(no_rate->duration, 0.0);
}

TEST(ProbeReaders, OnlyTheDecodedStreamsOwnDisplayMatrixTurnsIt) {
  const std::string video = "  Stream #0:0: Video: h264, 1920x1080, 25 fps\n";
  const std::string second_video = "  Stream #0:1: Video: h264, 1920x1080, 25 fps\n";
  const std::string metadata = "    Metadata:\n      handler_name    : VideoHandler\n";
  const std::string turned = "    Side data:\n      displaymatrix: rotation of -90.00 degrees\n";
  const std::tuple<std::string, std::string, bool> cases[] = {
      {video + metadata + turned, "", true},
      {video + second_video + turned, mapping_of(0), false},
      {"  Stream #0:0: Video: h264, 640x480, 25 fps\n" + second_video + turned, mapping_of(1), true},
      {video + "  Stream #0:1: Audio: aac\n" + turned, "", false},
      {"  Stream #0:0: Audio: aac\n" + turned + video, "", false},
      // A metadata value that reads like side data is no display matrix.
      {video + "    Metadata:\n      comment         : displaymatrix: rotation of 90.00 degrees\n", "", false},
  };
  for (const auto& [text, mapping, swapped] : cases) {
    auto info = parse(text, mapping);
    ASSERT_TRUE(info) << text;
    EXPECT_EQ(info->width, swapped ? 1080u : 1920u) << text;
    EXPECT_EQ(info->height, swapped ? 1920u : 1080u) << text;
  }
}

TEST(ProbeReaders, LineFeedsInTheEchoedPathForgeNoLines) {
  const std::string path = "/v/evil\n  Stream #0:0: Video: h264, 640x480\n.mp4";
  const std::string header = "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '" + path + "':\n";
  auto opened = ProbeListing(header + stream_line("320x240"), path).video_info();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->width, 320u);
  EXPECT_EQ(opened->height, 240u);
  // Nor can the path forge a mapping in the tool's second run.
  const std::string forged_mapping = "/v/x\nStream mapping:\n  Stream #0:1 -> #0:0 (h264)\n.mp4";
  const std::string two = "  Stream #0:0: Video: h264, 320x240\n  Stream #0:1: Video: h264, 640x480\n";
  auto mapped = ProbeListing(two, forged_mapping)
                    .video_info("Input #0, matroska,webm, from '" + forged_mapping + "':\n" + two);
  ASSERT_FALSE(mapped);
  EXPECT_EQ(mapped.error(), kResolutionError);
  auto unopened = ProbeListing(path + ": No such file or directory\n", path).video_info();
  ASSERT_FALSE(unopened);
  EXPECT_EQ(unopened.error(), kResolutionError);
}

TEST(ProbeReaders, QuarterTurnsSwapTheSides) {
  const std::pair<const char*, bool> cases[] = {{"-90.00", true}, {"90.00", true}, {"270.00", true},
                                                {"-270.00", true}, {"180.00", false}, {"0.00", false}};
  for (const auto& [degrees, swapped] : cases) {
    const std::string text = stream_line("1920x1080") + "    Side data:\n      displaymatrix: rotation of " +
                             degrees + " degrees\n";
    auto info = parse(text);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, swapped ? 1080u : 1920u) << degrees;
    EXPECT_EQ(info->height, swapped ? 1920u : 1080u) << degrees;
  }
}

// The bytes of one RGB24 frame that the tool streams by default from `video`.
size_t streamed_frame_bytes(const fs::path& video) { return testing::first_streamed_frame(video).size(); }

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
    ASSERT_EQ(testing::make_late_larger_stream(*dir_ / "late_larger.mkv"), "");
    // A cover picture alone beside the sound, and first before a video.
    make({"-f", "lavfi", "-i", "color=c=red:s=600x600", "-frames:v", "1", (*dir_ / "cover.png").string()});
    make({"-f", "lavfi", "-i", "sine=duration=1", "-i", (*dir_ / "cover.png").string(), "-map", "0", "-map", "1",
          "-c:v", "copy", "-disposition:v", "attached_pic", (*dir_ / "song.mp3").string()});
    make({"-i", (*dir_ / "cover.png").string(), "-i", (*dir_ / "small.mp4").string(), "-map", "0", "-map", "1", "-c",
          "copy", "-disposition:v:0", "attached_pic", (*dir_ / "covered.mp4").string()});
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

  // Sound alone, or sound with a cover picture as its only video stream.
  for (const char* name : {"tone.wav", "song.mp3"}) {
    auto sound = probe(name);
    ASSERT_FALSE(sound) << name << ": " << sound->width << "x" << sound->height;
    EXPECT_EQ(sound.error(), kResolutionError);
  }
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

// Of several video streams, the one the tool maps: the larger of two that
// both start at once, the default one, the one that starts first, and a
// video rather than a cover picture.
TEST_F(ProbeOfGeneratedFiles, SizeIsThatOfTheStreamTheToolDecodes) {
  // The fixture is what it claims: the listing states the late larger size
  // too.
  auto listing = system::run_to_completion(kFfmpeg, {"-hide_banner", "-i", (*dir_ / "late_larger.mkv").string()});
  ASSERT_TRUE(listing);
  EXPECT_NE(listing->stderr_bytes.find(", 320x240"), std::string::npos) << listing->stderr_bytes;

  for (const auto& [name, width, height] :
       {std::tuple{"larger_second.mkv", 640u, 480u}, std::tuple{"default_first.mkv", 320u, 240u},
        std::tuple{"late_larger.mkv", 160u, 120u}, std::tuple{"covered.mp4", 320u, 240u}}) {
    auto info = probe(name);
    ASSERT_TRUE(info) << name << ": " << info.error();
    EXPECT_EQ(info->width, width) << name;
    EXPECT_EQ(info->height, height) << name;
    EXPECT_EQ(streamed_frame_bytes(*dir_ / name), size_t{width} * height * 3) << name;
  }
}

TEST_F(ProbeOfGeneratedFiles, ARelativePathThatLooksLikeAProtocolNamesItsFile) {
  // Each name is a copy of the 1920x1080 clip; the protocols it looks like
  // would read the 320x240 "colon.mp4" or the standard input.
  const fs::path folder = *dir_ / "relative";
  fs::create_directory(folder);
  fs::copy_file(*dir_ / "small.mp4", folder / "colon.mp4");
  const char* names[] = {"file:colon.mp4", "pipe:0.mp4", "concat:colon.mp4|colon.mp4"};
  for (const char* name : names) fs::copy_file(*dir_ / "full_hd.mp4", folder / name);
  const testing::CurrentFolder here(folder);
  for (const char* name : names) {
    auto info = probe_via_ffmpeg(kFfmpeg, name);
    EXPECT_TRUE(info) << name << ": " << info.error();
    if (!info) continue;
    EXPECT_EQ(info->path, name);
    EXPECT_EQ(info->width, 1920u) << name;
    EXPECT_EQ(info->height, 1080u) << name;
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

// A stand-in for the video tool that logs its arguments and answers every
// run with `listing`, and a run of more than three arguments with
// `mapping` after it.
fs::path listing_tool(const TempDir& dir, const std::string& listing, const std::string& mapping) {
  std::ofstream(dir / "listing") << listing;
  std::ofstream(dir / "mapping") << mapping;
  const fs::path tool = dir / "tool";
  std::ofstream(tool) << "#!/bin/sh\ncd '" << dir.path().string() << "'\nprintf '%s\\n' \"$#\" \"$@\" >> runs\n"
                      << "cat listing >&2\n[ \"$#\" -gt 3 ] && cat mapping >&2\nexit 1\n";
  fs::permissions(tool, fs::perms::owner_all);
  return tool;
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One run for a single video stream; a second, with the absolute path as
// well, only when several are listed, and its mapping decides.
TEST(ProbeRuns, TheMappingIsAskedForOnlyWhenSeveralVideoStreamsAreListed) {
  const std::string one = "  Stream #0:0: Video: h264, 320x240, 25 fps\n";
  const std::string two = one + "  Stream #0:1: Video: h264, 640x480, 25 fps\n";
  const std::string relative = "file:clip.mkv";
  const std::string absolute = (fs::current_path() / relative).string();
  // Each run as the stand-in logs it: the number of arguments, then each.
  const std::vector<std::string> probe_run{"3", "-i", absolute, "-hide_banner"};
  const std::vector<std::string> both_runs{
      "3",  "-i", absolute, "-hide_banner",
      "17", "-hide_banner", "-nostdin", "-nostats", "-i", absolute, "-map_metadata", "-1", "-map_chapters", "-1", "-an",
      "-sn", "-dn", "-frames:v", "0", "-f", "null", "-"};

  struct Case {
    std::string listing, mapping;
    uint32_t width;  // 0: the resolution error
    std::vector<std::string> runs;
  };
  const Case cases[] = {
      {one, mapping_of(1), 320, probe_run},
      {two, mapping_of(1), 640, both_runs},
      {two, mapping_of(0), 320, both_runs},
      {two, "", 0, both_runs},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto info = probe_via_ffmpeg(listing_tool(dir, c.listing, c.mapping), relative);
    EXPECT_EQ(lines_of(dir / "runs"), c.runs) << c.listing << c.mapping;
    if (c.width == 0) {
      ASSERT_FALSE(info) << c.listing << c.mapping;
      EXPECT_EQ(info.error(), kResolutionError);
    } else {
      ASSERT_TRUE(info) << info.error();
      EXPECT_EQ(info->width, c.width);
      EXPECT_EQ(info->path, relative);
    }
  }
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
