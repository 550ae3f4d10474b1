/*
 * Runs get_video_info, extract_keyframes and cancel_extraction end to end through dispatch. The
 * clips are made once per suite by FFmpeg, and a ToolFolder links the machine's FFmpeg beside the
 * app's executable. Each test writes into its own out_ folder and compares the channel's JSON text
 * exactly, so key order, number formatting and file names all count. GatedApp wraps the recording
 * app and holds the job at its first progress event, so a cancel can land at a known point.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "commands/tests/command_harness.h"
#include "engine/cancel_flag.h"
#include "engine/messages.h"
#include "imaging/image_codec.h"

namespace pixmora::commands::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pixmora::testing::run_ffmpeg;
using pixmora::testing::TempDir;

// Paths are compared as the JSON string literal a reply would hold, escaping included, not as raw
// text.
std::string quoted(const fs::path& path) { return json(path.string()).dump(); }

class LongCommandsTest : public ::testing::Test {
 protected:
  // The clips are shared by every test of the suite. A failure is kept in setup_error_ instead of
  // being asserted here, so that each test reports it in SetUp. Each later clip is made only when
  // the earlier ones were.
  static void SetUpTestSuite() {
    clips_ = std::make_unique<TempDir>();
    // 320x240 at 25 fps for 2 s.
    setup_error_ = run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-pix_fmt", "yuv420p",
                               (*clips_ / "clip.mp4").string()});
    // Three plain scenes of 2 s: at 15 frames per second the cuts fall on
    // frames 1, 31 and 61.
    if (setup_error_.empty()) {
      // Three 50-frame sources are joined into one 6 s stream, so at 15 frames per second the job
      // sees 90 frames, 30 per color.
      setup_error_ = run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48:r=25:d=2", "-f", "lavfi", "-i",
                                 "color=c=blue:s=64x48:r=25:d=2", "-f", "lavfi", "-i", "color=c=green:s=64x48:r=25:d=2",
                                 "-filter_complex", "[0][1][2]concat=n=3:v=1:a=0", "-pix_fmt", "yuv420p",
                                 (*clips_ / "cut.mp4").string()});
    }
    // 64x48 lossless at 15 frames per second: red 1-30; 31-60 half red, half
    // blue (a weak cut, its coefficient with red is 0.71); green 61-66;
    // yellow 67-90.
    if (setup_error_.empty()) {
      // trim by end_frame sets each segment's length, 30 + 30 + 6 + 24 = 90 frames. Lossless ffv1
      // in bgr0 keeps the colors exact, so the split frame of segment b compares the same way on
      // every run.
      setup_error_ = run_ffmpeg(
          {"-filter_complex",
           "color=c=red:s=64x48:r=15,trim=end_frame=30[a];"
           "color=c=red:s=32x48:r=15[l];color=c=blue:s=32x48:r=15[r];[l][r]hstack,trim=end_frame=30[b];"
           "color=c=green:s=64x48:r=15,trim=end_frame=6[c];color=c=yellow:s=64x48:r=15,trim=end_frame=24[d];"
           "[a][b][c][d]concat=n=4:v=1:a=0[v]",
           "-map", "[v]", "-c:v", "ffv1", "-pix_fmt", "bgr0", (*clips_ / "options.mkv").string()});
    }
  }
  // Releasing the TempDir after the last test of the suite.
  static void TearDownTestSuite() { clips_.reset(); }
  // Every test stops here, before doing any work, when any clip could not be made.
  void SetUp() override { ASSERT_EQ(setup_error_, ""); }

  static fs::path clip() { return *clips_ / "clip.mp4"; }
  static fs::path cut_clip() { return *clips_ / "cut.mp4"; }
  static fs::path options_clip() { return *clips_ / "options.mkv"; }

  // The baseline that every extraction test builds on: threshold 0.35, a minimum scene of 15
  // frames, factor 1, jpg, written into out_. Tests override single fields of it.
  json extraction_args(const fs::path& video, const std::string& lang = "en") const {
    return {{"videoPath", video.string()}, {"outputBaseDir", out_.path().string()},
            {"sceneThreshold", 0.35},      {"minSceneFrames", 15},
            {"scaleFactor", 1},            {"imageFormat", "jpg"},
            {"lang", lang}};
  }

  static inline std::unique_ptr<TempDir> clips_;
  static inline std::string setup_error_;
  // A fresh tool folder and a fresh output folder for each test, so output from one test never
  // meets another's.
  ToolFolder tool_;
  TempDir out_;
};

// The name is the file name without its last extension: "archive.tar.mp4" gives "archive.tar",
// while ".mp4" keeps its whole name. frame_count 50 is 25 fps times 2 s. The unknown "extra"
// argument must not change the reply.
TEST_F(LongCommandsTest, VideoInfoRepliesTheProbedRecordNamedAfterThePath) {
  fs::create_symlink(clip(), out_ / "clip.mp4");
  fs::create_symlink(clip(), out_ / "archive.tar.mp4");
  fs::create_symlink(clip(), out_ / ".mp4");
  for (const auto& [file, name] : {std::pair{"clip.mp4", "clip"}, {"archive.tar.mp4", "archive.tar"}, {".mp4", ".mp4"}}) {
    const fs::path video = out_ / file;
    EXPECT_EQ(answer_of("get_video_info", {{"path", video.string()}, {"extra", 1}}, tool_.app()),
              Answered::reply(R"({"path":)" + quoted(video) + R"(,"name":")" + name +
                              R"(","frame_count":50,"fps":25.0,"duration":2.0,"width":320,"height":240})"))
        << file;
  }
}

// An empty path and a folder both end in the same message. It is looked up for "zh", although the
// call names no language.
TEST_F(LongCommandsTest, VideoInfoOfNoVideoFailsWithTheProbesText) {
  for (const char* path : {"", "/"}) {
    EXPECT_EQ(answer_of("get_video_info", {{"path", path}}, tool_.app()),
              Answered::error(get_lang_msg("parse_video_failed", "zh")))
        << '"' << path << '"';
  }
}

// NoToolAnywhere puts the executable in an empty folder and points PATH there, so the call fails
// on locating the tool.
TEST_F(LongCommandsTest, VideoInfoWithoutTheToolFailsWithTheLocatorsText) {
  NoToolAnywhere nowhere;
  EXPECT_EQ(answer_of("get_video_info", {{"path", clip().string()}}, nowhere.app()),
            Answered::error(get_lang_msg("ffmpeg_not_found", "zh")));
}

TEST_F(LongCommandsTest, ExtractionRepliesItsResultAfterAnEarlierCancel) {
  auto app = tool_.app();
  // A cancel with nothing running is forgotten by the next job.
  EXPECT_EQ(answer_of("cancel_extraction", {}, app), Answered::reply("null"));

  // The job must still find all three scenes, which shows the earlier cancel did not reach it.
  const Answered answered = answer_of("extract_keyframes", extraction_args(cut_clip()), app);

  const fs::path folder = out_ / "cut";
  // Builds one frame's expected JSON, with its path inside the video's own folder out_/cut.
  const auto frame = [&](int index, const char* timestamp, const char* file) {
    return R"({"scene_index":)" + std::to_string(index) + R"(,"timestamp":)" + timestamp + R"(,"path":)" +
           quoted(folder / file) + "}";
  };
  // Timestamps are the cut frame divided by 15: 1/15, 31/15 and 61/15, printed at full double
  // precision. File names round them to hundredths, for example 31/15 gives 00-00-02.07.
  // scene_index counts from 1.
  EXPECT_EQ(answered, Answered::reply(R"({"video_name":"cut","output_dir":)" + quoted(folder) + R"(,"frames":[)" +
                                      frame(1, "0.06666666666666667", "scene_001_00-00-00.07.jpg") + "," +
                                      frame(2, "2.066666666666667", "scene_002_00-00-02.07.jpg") + "," +
                                      frame(3, "4.066666666666666", "scene_003_00-00-04.07.jpg") +
                                      R"(],"total_scenes":3})"));
  // The listed files must also exist on disk as regular files.
  for (const char* file : {"scene_001_00-00-00.07.jpg", "scene_002_00-00-02.07.jpg", "scene_003_00-00-04.07.jpg"}) {
    EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
  }
}

TEST_F(LongCommandsTest, ExtractionOptionsFromThePageReachTheJob) {
  // One set of options sent from the page, with the key frames and image width they must lead to.
  struct Case {
    double threshold;
    uint32_t min_scene_frames;
    uint32_t factor;
    std::vector<uint64_t> key_frames;
    uint32_t width;
  };
  // key_frames are frame numbers at 15 fps. width is the clip's 64 times the factor.
  const Case cases[] = {
      {0.8, 15, 1, {1, 61}, 64},          // a higher threshold does not see the weak cut
      {0.35, 40, 1, {1, 61}, 64},         // a long minimum swallows it
      {0.35, 5, 1, {1, 31, 61, 67}, 64},  // a short one lets the short scene end
      {0.35, 15, 2, {1, 31, 61}, 128},    // factor 2 doubles the size
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.threshold) + "/" + std::to_string(c.min_scene_frames) + "/" +
                              std::to_string(c.factor);
    TempDir out;
    json args = extraction_args(options_clip());
    args["outputBaseDir"] = out.path().string();
    args["sceneThreshold"] = c.threshold;
    args["minSceneFrames"] = c.min_scene_frames;
    args["scaleFactor"] = c.factor;
    const Answered answered = answer_of("extract_keyframes", args, tool_.app());
    // Asserted, so that an error answer is printed with the case label instead of being parsed as
    // a reply.
    ASSERT_EQ(answered.kind, Answered::Kind::reply) << label << ": " << answered;
    const json reply = json::parse(answered.value);
    std::vector<uint64_t> key_frames;
    // Each timestamp times 15, rounded, gives back its frame number: 61/15 × 15 → 61.
    for (const json& frame : reply["frames"]) key_frames.push_back(std::llround(frame["timestamp"].get<double>() * 15));
    EXPECT_EQ(key_frames, c.key_frames) << label;
    ASSERT_FALSE(reply["frames"].empty()) << label;
    // The first written image is decoded to prove the factor reached the writer, not only the
    // reply.
    auto image = imaging::load_image_file(reply["frames"][0]["path"].get<std::string>());
    ASSERT_TRUE(image) << label << ": " << image.error();
    EXPECT_EQ(image->width, c.width) << label;
  }
}

// Both commands must fall back to the name "unknown" for these files, and the extraction may write
// only into base/unknown.
TEST_F(LongCommandsTest, NamesThatWouldLeaveTheChosenFolderAreUnknownInBothCommands) {
  // "...mp4" has the stem "..", "..mp4" the stem ".".
  for (const char* file : {"...mp4", "..mp4"}) {
    TempDir place;
    const fs::path video = place / "videos" / file;
    const fs::path base = place / "chosen";
    fs::create_directories(video.parent_path());
    fs::create_directories(base);
    // A link to the three-scene clip, so total_scenes must be 3.
    fs::create_symlink(cut_clip(), video);

    const Answered info = answer_of("get_video_info", {{"path", video.string()}}, tool_.app());
    ASSERT_EQ(info.kind, Answered::Kind::reply) << file << ": " << info;
    EXPECT_EQ(json::parse(info.value)["name"], "unknown") << file;

    json args = extraction_args(video);
    args["outputBaseDir"] = base.string();
    args["scaleFactor"] = 2;
    const Answered answered = answer_of("extract_keyframes", args, tool_.app());
    ASSERT_EQ(answered.kind, Answered::Kind::reply) << file << ": " << answered;
    const json reply = json::parse(answered.value);
    EXPECT_EQ(reply["video_name"], "unknown") << file;
    EXPECT_EQ(reply["output_dir"], (base / "unknown").string()) << file;
    EXPECT_EQ(reply["total_scenes"], 3) << file;
    for (const json& frame : reply["frames"]) {
      EXPECT_TRUE(fs::is_regular_file(frame["path"].get<std::string>())) << frame;
      EXPECT_EQ(fs::path(frame["path"].get<std::string>()).parent_path(), base / "unknown") << frame;
    }
    // The new folder is the only thing written: nothing beside it or above.
    EXPECT_EQ(std::distance(fs::directory_iterator(base), {}), 1) << file;
    // place holds exactly the videos and chosen folders.
    EXPECT_EQ(std::distance(fs::directory_iterator(place.path()), {}), 2) << file;
  }
}

// A regular file named cut sits where out_/cut must be created, so creating the folder fails. The
// reply carries the message in the asked language, followed by ": " and the system's error text.
TEST_F(LongCommandsTest, ExtractionFailsWithTheJobsTextInTheAskedLanguage) {
  const fs::path blocked = out_ / "cut";
  std::ofstream(blocked) << "a file where the output folder goes";
  const Answered answered = answer_of("extract_keyframes", extraction_args(cut_clip(), "en"), tool_.app());
  // The creation itself fails, so its own error is named.
  EXPECT_EQ(answered, Answered::error(get_lang_msg("create_dir_failed", "en") + ": File exists (os error 17)"));
}

// Holds every progress event until the test lets it through, so that the
// test acts while the job is provably between two frames.
class GatedApp final : public AppHandle {
 public:
  // Keeps the recording app, which every member but emit forwards to unchanged.
  explicit GatedApp(std::shared_ptr<pixmora::testing::RecordingApp> inner) : inner_(std::move(inner)) {}

  // The first event sets held_ and wakes wait_until_held. It, and every later event, then blocks
  // until open() is called. The wait releases the mutex, so the test's own calls can take it
  // meanwhile. The lock is dropped before forwarding the event, so the inner emit never runs under
  // it.
  void emit(std::string_view event, std::string payload_json) const override {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    lock.unlock();
    inner_->emit(event, std::move(payload_json));
  }
  // Forwarded unchanged, so the job still finds the tool and its folders.
  std::optional<fs::path> executable_path() const override { return inner_->executable_path(); }
  std::optional<fs::path> resource_dir() const override { return inner_->resource_dir(); }
  std::optional<fs::path> videos_dir() const override { return inner_->videos_dir(); }
  std::optional<ShippedCommand> prepare_shipped(std::string_view program) const override {
    return inner_->prepare_shipped(program);
  }
  Result<ShippedRun> run_shipped(const ShippedCommand& command, const std::atomic<bool>& stop) const override {
    return inner_->run_shipped(command, stop);
  }

  // Waits until the first event is held; false if none ever came.
  bool wait_until_held() const {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for returns the predicate's value, so this is false only if no event
    // came within the limit.
    return changed_.wait_for(lock, std::chrono::minutes(2), [this] { return held_; });
  }
  // Once open_ is set it stays set, so every later event passes without stopping.
  void open() const {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    // Notified after the lock is released, so a woken emit can take the mutex at once.
    changed_.notify_all();
  }

 private:
  std::shared_ptr<pixmora::testing::RecordingApp> inner_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // mutable, because emit and the other members are const.
  mutable bool held_ = false;  // guarded by mutex_
  mutable bool open_ = false;  // guarded by mutex_
};

// While the job is held between frames, another long command is answered and a cancel is raised.
// Released, the job must still reply normally, with only the frames found before the cancel.
TEST_F(LongCommandsTest, CancelledExtractionRepliesNormallyWithTheFramesFoundSoFar) {
  auto app = std::make_shared<GatedApp>(tool_.app());
  Dispatched job = dispatch("extract_keyframes", extraction_args(cut_clip()), app);
  ASSERT_TRUE(job.taken);
  // The first event comes at the latest at frame 15 (the first key frame's
  // writer, or the periodic event), and the job cannot pass frame 15 while
  // it is held, so the cancel lands before the second scene's first frame.
  ASSERT_TRUE(app->wait_until_held());

  // Other calls are answered while the extraction runs.
  const Answered info = answer_of("get_video_info", {{"path", clip().string()}}, app);
  EXPECT_EQ(info.kind, Answered::Kind::reply) << info;
  // The flag is raised while the job cannot move on.
  EXPECT_EQ(answer_of("cancel_extraction", {}, app), Answered::reply("null"));
  // Releasing the gate lets the held event through. The job then reads the flag before the next
  // scene's frame.
  app->open();

  const auto answered = job.answers->wait();
  ASSERT_TRUE(answered);
  const fs::path folder = out_ / "cut";
  // A normal reply, not an error: scene 1 only, and total_scenes is 1.
  EXPECT_EQ(*answered, Answered::reply(R"({"video_name":"cut","output_dir":)" + quoted(folder) +
                                       R"(,"frames":[{"scene_index":1,"timestamp":0.06666666666666667,"path":)" +
                                       quoted(folder / "scene_001_00-00-00.07.jpg") + R"(}],"total_scenes":1})"));
  // Cleared, so that later tests do not start out cancelled.
  CANCEL_FLAG = false;
}

}  // namespace
}  // namespace pixmora::commands::testing
