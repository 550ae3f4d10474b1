#include "engine/extraction.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/cancel_flag.h"
#include "engine/locator.h"
#include "engine/testing/children.h"
#include "engine/testing/keystroke.h"
#include "engine/testing/log_capture.h"
#include "engine/testing/recording_app.h"
#include "engine/testing/video_fixture.h"
#include "imaging/image_codec.h"
#include "imaging/testing/file_fixtures.h"
#include "system/testing/child_family.h"

namespace pixmora {
namespace {

namespace fs = std::filesystem;
using testing::child_count;
using testing::LogCapture;
using testing::RecordedEvent;
using testing::RecordingApp;
using testing::TempDir;
using testing::folder_names;
using testing::wait_for_no_children;

// A recording handle with two hooks: one on every event, one on every
// lookup of the executable (which the job makes while it locates the tool).
class HookedApp final : public AppHandle {
 public:
  RecordingApp recorder;
  std::function<void(const std::string& payload)> on_event;
  std::function<void()> on_locate;

  void emit(std::string_view event, std::string payload) const override {
    if (on_event) on_event(payload);
    recorder.emit(event, std::move(payload));
  }
  std::optional<fs::path> executable_path() const override {
    if (on_locate) on_locate();
    return recorder.executable_path();
  }
  std::optional<fs::path> resource_dir() const override { return recorder.resource_dir(); }
  std::optional<fs::path> videos_dir() const override { return recorder.videos_dir(); }
  std::optional<ShippedCommand> prepare_shipped(std::string_view program) const override {
    return recorder.prepare_shipped(program);
  }
  Result<ShippedRun> run_shipped(const ShippedCommand& command, const std::atomic<bool>& stop) const override {
    return recorder.run_shipped(command, stop);
  }
};

struct Shot {
  const char* colour;
  int frames;
  const char* filter = nullptr;  // drawn over the colour, the same in every frame
};

// A lossless video at 15 fps, 64x48 unless `size` says otherwise, one solid
// colour per shot.
std::string make_video(const fs::path& path, const std::vector<Shot>& shots, const std::string& size = "64x48") {
  std::string graph, inputs;
  for (size_t i = 0; i < shots.size(); ++i) {
    const std::string label = "[s" + std::to_string(i) + "]";
    const std::string filter = shots[i].filter ? std::string(",") + shots[i].filter : "";
    graph += std::string("color=c=") + shots[i].colour + ":s=" + size + ":r=15" + filter + ",trim=end_frame=" +
             std::to_string(shots[i].frames) + label + ";";
    inputs += label;
  }
  graph += inputs + "concat=n=" + std::to_string(shots.size()) + ":v=1:a=0[v]";
  return testing::run_ffmpeg({"-filter_complex", graph, "-map", "[v]", "-c:v", "ffv1", "-pix_fmt", "bgr0", path.string()});
}

class Extraction : public ::testing::Test {
 protected:
  // Red 1-29, blue 30-60 with a white flash at 45, green 61-66 (shorter
  // than the minimum), yellow 67-90, magenta 91-105.
  static void SetUpTestSuite() {
    videos_ = std::make_unique<TempDir>();
    ASSERT_EQ(make_video(videos_->path() / "cuts.mkv", {{"red", 29},
                                                       {"blue", 15},
                                                       {"white", 1},
                                                       {"blue", 15},
                                                       {"green", 6},
                                                       {"yellow", 24},
                                                       {"magenta", 15}}),
              "");
  }
  static void TearDownTestSuite() { videos_.reset(); }

  void SetUp() override {
    fs::create_directories(dir_ / "app");
    app_.recorder.executable = dir_ / "app" / "pixmora";
    fs::create_symlink("/usr/bin/ffmpeg", dir_ / "app" / ffmpeg_file_name());
  }

  ExtractionRequest request(const std::string& video = "cuts.mkv") const {
    return {(videos_->path() / video).string(), (dir_ / "out").string(), 0.35f, 15, 1, "jpg", "en"};
  }
  fs::path output() const { return dir_ / "out" / "cuts"; }

  // Replaces the video tool with a script.
  void fake_tool(const std::string& body) {
    const fs::path tool = dir_ / "app" / ffmpeg_file_name();
    fs::remove(tool);
    std::ofstream(tool) << "#!/bin/sh\n" << body;
    fs::permissions(tool, fs::perms::owner_all);
  }

  std::vector<nlohmann::json> events() const {
    std::vector<nlohmann::json> out;
    for (const RecordedEvent& e : app_.recorder.events()) out.push_back(e.json());
    return out;
  }

  static inline std::unique_ptr<TempDir> videos_;
  TempDir dir_;
  HookedApp app_;
  LogCapture log_;
};

std::string scene_path(const fs::path& folder, const char* name) { return (folder / name).string(); }

TEST_F(Extraction, FindsTheScenesOfAVideoWithCutsAFlashAndAShortScene) {
  auto result = extract_keyframes(app_, request());
  ASSERT_TRUE(result) << result.error();

  const char* names[] = {"scene_001_00-00-00.07.jpg", "scene_002_00-00-02.00.jpg", "scene_003_00-00-04.07.jpg",
                         "scene_004_00-00-06.07.jpg"};
  const uint64_t key_frames[] = {1, 30, 61, 91};
  EXPECT_EQ(result->video_name, "cuts");
  EXPECT_EQ(result->output_dir, output().string());
  EXPECT_EQ(result->total_scenes, 4u);
  ASSERT_EQ(result->frames.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(result->frames[i].scene_index, i + 1);
    EXPECT_EQ(result->frames[i].timestamp, double(key_frames[i]) / 15.0);
    EXPECT_EQ(result->frames[i].path, scene_path(output(), names[i]));
    auto image = imaging::load_image_file(output() / names[i]);
    ASSERT_TRUE(image) << names[i] << ": " << image.error();
    EXPECT_EQ(image->width, 64u);
    EXPECT_EQ(image->height, 48u);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(output()), {}), 4);

  EXPECT_EQ(log_.texts(spdlog::level::info),
            (std::vector<std::string>{"🚀 任务启动：初始化跨平台全内存异步流水线...",
                                      "🎬 命中关键帧 [scene_001_00-00-00.07.jpg]，推入后台存储队列...",
                                      "🎬 命中关键帧 [scene_002_00-00-02.00.jpg]，推入后台存储队列...",
                                      "⚡ 拦截疑似瞬时干扰/闪光灯 (跳过帧 45)",
                                      "🎬 命中关键帧 [scene_003_00-00-04.07.jpg]，推入后台存储队列...",
                                      "🎬 命中关键帧 [scene_004_00-00-06.07.jpg]，推入后台存储队列...",
                                      "💾 视频流已干涸，等待底层 IO 队列清空..."}));
  EXPECT_TRUE(log_.texts(spdlog::level::warn).empty());
  EXPECT_TRUE(log_.texts(spdlog::level::err).empty());
}

TEST_F(Extraction, EmitsPeriodicWriterAndDrainRecords) {
  ASSERT_TRUE(extract_keyframes(app_, request()));
  const std::regex shape(
      R"re(\{"video_name":"cuts","current_frame":\d+,"total_frames":\d+,"scene_count":\d+,)re"
      R"re("status":"(processing|saving)","current_timestamp":[-0-9.e]+,"current_frame_path":"[^"]+"\})re");
  std::vector<uint64_t> periodic, written;
  std::vector<nlohmann::json> saving;
  for (const RecordedEvent& e : app_.recorder.events()) {
    EXPECT_EQ(e.name, "extraction-progress");
    EXPECT_TRUE(std::regex_match(e.payload, shape)) << e.payload;
    const nlohmann::json json = e.json();
    const uint64_t frame = json["current_frame"];
    if (json["status"] == "saving") {
      saving.push_back(json);
    } else if ((json["current_timestamp"] == double(frame) / 15.0 && frame % 15 != 0) || frame == 30) {
      written.push_back(frame);
    } else {
      periodic.push_back(frame);
    }
  }
  // The flash at 45 is reported as an ordinary frame once the frame after
  // it has shown what it was; 30 is a key frame and has only its writer's.
  EXPECT_EQ(periodic, (std::vector<uint64_t>{15, 45, 60, 75, 90, 105}));
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<uint64_t>{1, 30, 61, 91}));
  ASSERT_EQ(saving.size(), 4u);
  for (const auto& json : saving) {
    EXPECT_EQ(json["current_frame"], 105);
    EXPECT_EQ(json["total_frames"], 105);
    EXPECT_EQ(json["scene_count"], 4);
    EXPECT_EQ(json["current_frame_path"], scene_path(output(), "scene_004_00-00-06.07.jpg"));
  }

  const std::string first_key = scene_path(output(), "scene_001_00-00-00.07.jpg");
  const std::string second_key = scene_path(output(), "scene_002_00-00-02.00.jpg");
  const auto payloads = app_.recorder.events();
  const auto has = [&](const std::string& payload) {
    return std::any_of(payloads.begin(), payloads.end(), [&](const RecordedEvent& e) { return e.payload == payload; });
  };
  EXPECT_TRUE(has(R"({"video_name":"cuts","current_frame":15,"total_frames":105,"scene_count":1,)"
                  R"("status":"processing","current_timestamp":0.06666666666666667,"current_frame_path":")" +
                  first_key + "\"}"));
  EXPECT_TRUE(has(R"({"video_name":"cuts","current_frame":30,"total_frames":105,"scene_count":2,)"
                  R"("status":"processing","current_timestamp":2.0,"current_frame_path":")" +
                  second_key + "\"}"));
}

TEST_F(Extraction, FileFormatFollowsTheOption) {
  struct Case {
    const char* option;
    const char* name;
  };
  for (const Case& c : {Case{"png", "scene_001_00-00-00.07.png"}, Case{"webp", "scene_001_00-00-00.07.webp"},
                        Case{"JPG", "scene_001_00-00-00.07.jpg"}, Case{"jpeg", "scene_001_00-00-00.07.jpg"}}) {
    ExtractionRequest r = request();
    r.image_format = c.option;
    r.output_base_dir = (dir_ / c.option).string();
    auto result = extract_keyframes(app_, r);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->frames.size(), 4u);
    const fs::path file = dir_ / c.option / "cuts" / c.name;
    EXPECT_EQ(result->frames[0].path, file.string());
    // The decoder is chosen by the extension, so this also checks the content.
    auto image = imaging::load_image_file(file);
    ASSERT_TRUE(image) << c.option << ": " << image.error();
    EXPECT_EQ(image->width, 64u);
  }
}

TEST_F(Extraction, DrainFindsAtMostSixWrites) {
  const char* colours[] = {"red", "blue", "green", "yellow", "magenta", "cyan", "white", "black", "gray", "orange"};
  std::vector<Shot> shots;
  for (const char* colour : colours) shots.push_back({colour, 2});
  ASSERT_EQ(make_video(dir_ / "many.mkv", shots), "");
  ExtractionRequest r = request();
  r.video_path = (dir_ / "many.mkv").string();
  r.min_scene_frames = 1;
  auto result = extract_keyframes(app_, r);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->total_scenes, 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(result->frames[i].timestamp, double(2 * i + 1) / 15.0);
  const auto all = events();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& j) { return j["status"] == "saving"; }), 6);
  // Ten writers' records and no periodic one: frame 15 is a key frame.
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& j) { return j["status"] == "processing"; }), 10);
}

TEST_F(Extraction, EnlargingWritesIntoTheWorkingFolderFirst) {
  ExtractionRequest r = request();
  r.scale_factor = 2;
  auto result = extract_keyframes(app_, r);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->frames.size(), 4u);
  EXPECT_EQ(result->frames[0].path, scene_path(output(), "scene_001_00-00-00.07.jpg"));
  const fs::path working = output() / ".temp_raw_1x";
  bool announced_enlarging = false;
  for (const auto& json : events()) {
    EXPECT_EQ(json["current_frame_path"].get<std::string>().rfind(working.string(), 0), 0u) << json.dump();
    announced_enlarging |= json["status"] == "saving" && json["current_frame"] == 105 && json["scene_count"] == 4 &&
                           json["total_frames"] == 105;
  }
  EXPECT_TRUE(announced_enlarging);
  EXPECT_FALSE(fs::exists(working));
  auto enlarged = imaging::load_image_file(output() / "scene_004_00-00-06.07.jpg");
  ASSERT_TRUE(enlarged) << enlarged.error();
  EXPECT_EQ(enlarged->width, 128u);
}

TEST_F(Extraction, CancelBeforeTheFirstFrame) {
  wait_for_no_children();
  // The flag is set after the job has cleared it, while it locates the tool.
  app_.on_locate = [] { CANCEL_FLAG.store(true); };
  ExtractionRequest r = request();
  r.scale_factor = 2;
  auto result = extract_keyframes(app_, r);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(child_count(), 0);
  EXPECT_TRUE(result->frames.empty());
  EXPECT_EQ(result->total_scenes, 0u);
  EXPECT_EQ(result->output_dir, output().string());
  EXPECT_TRUE(app_.recorder.events().empty());
  EXPECT_TRUE(fs::is_directory(output() / ".temp_raw_1x"));  // not enlarged, so not removed
  EXPECT_EQ(log_.texts(spdlog::level::warn), std::vector<std::string>{"⚠️ 任务被用户取消"});
  EXPECT_EQ(log_.texts(spdlog::level::info).back(), "💾 视频流已干涸，等待底层 IO 队列清空...");
  EXPECT_TRUE(CANCEL_FLAG.load());
}

TEST_F(Extraction, CancelMidStreamKeepsWhatWasFound) {
  wait_for_no_children();
  app_.on_event = [](const std::string& payload) {
    if (nlohmann::json::parse(payload)["current_frame"] == 15) CANCEL_FLAG.store(true);
  };
  ExtractionRequest r = request();
  r.scale_factor = 2;
  auto result = extract_keyframes(app_, r);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(child_count(), 0);
  ASSERT_EQ(result->frames.size(), 1u);
  EXPECT_EQ(result->frames[0].path, scene_path(output(), "scene_001_00-00-00.07.jpg"));
  // No enlargement: the key frame stays in the working folder only.
  EXPECT_TRUE(fs::exists(output() / ".temp_raw_1x" / "scene_001_00-00-00.07.jpg"));
  EXPECT_FALSE(fs::exists(output() / "scene_001_00-00-00.07.jpg"));
  std::vector<uint64_t> frames;
  for (const auto& json : events()) frames.push_back(json["current_frame"]);
  std::sort(frames.begin(), frames.end());
  EXPECT_EQ(frames, (std::vector<uint64_t>{1, 15, 105}));  // writer, periodic, drain
  EXPECT_EQ(log_.texts(spdlog::level::warn), std::vector<std::string>{"⚠️ 任务被用户取消"});
}

TEST_F(Extraction, ErrorTextsOfThePreparation) {
  // The text names the error of the folder creation that failed: a file in
  // place of the base folder makes it "not a directory", a file in place of
  // the folder itself makes it "exists".
  std::ofstream(dir_ / "plain-file") << "x";
  const std::string not_a_folder = "Not a directory (os error 20)";
  const std::string exists = "File exists (os error 17)";
  struct Case {
    std::string lang;
    std::string base;
    uint32_t factor;
    std::string text;
  };
  fs::create_directories(dir_ / "busy" / "cuts");
  std::ofstream(dir_ / "busy" / "cuts" / ".temp_raw_1x") << "x";
  fs::create_directories(dir_ / "taken");
  std::ofstream(dir_ / "taken" / "cuts") << "x";
  const std::string base = (dir_ / "plain-file").string();
  for (const Case& c : {Case{"en", base, 1, "Failed to create output directory: " + not_a_folder},
                        Case{"zh", base, 1, "创建输出目录失败: " + not_a_folder},
                        Case{"fr", base, 1, "创建输出目录失败: " + not_a_folder},
                        Case{"EN", base, 1, "创建输出目录失败: " + not_a_folder},
                        Case{"en", (dir_ / "taken").string(), 1, "Failed to create output directory: " + exists},
                        Case{"en", (dir_ / "busy").string(), 2, "Failed to create temporary directory: " + exists}}) {
    ExtractionRequest r = request();
    r.lang = c.lang;
    r.output_base_dir = c.base;
    r.scale_factor = c.factor;
    auto result = extract_keyframes(app_, r);
    ASSERT_FALSE(result) << c.lang;
    EXPECT_EQ(result.error(), c.text) << c.lang;
  }
  EXPECT_TRUE(app_.recorder.events().empty());
}

TEST_F(Extraction, NamesThatWouldLeaveTheBaseFolderBecomeUnknown) {
  // "...mp4" has the stem "..", "..mp4" the stem ".".
  for (const char* file : {"...mp4", "..mp4"}) {
    const fs::path videos = dir_ / file / "videos";
    const fs::path base = dir_ / file / "chosen";
    fs::create_directories(videos);
    fs::create_directories(base);
    fs::create_symlink(videos_->path() / "cuts.mkv", videos / file);
    ExtractionRequest r = request();
    r.video_path = (videos / file).string();
    r.output_base_dir = base.string();
    r.scale_factor = 2;
    auto result = extract_keyframes(app_, r);
    ASSERT_TRUE(result) << file << ": " << result.error();
    ASSERT_EQ(result->video_name, "unknown") << file;
    EXPECT_EQ(result->output_dir, (base / "unknown").string()) << file;
    ASSERT_EQ(result->frames.size(), 4u) << file;
    EXPECT_EQ(result->frames[0].path, scene_path(base / "unknown", "scene_001_00-00-00.07.jpg")) << file;
    // Everything stays in the new folder: nothing beside it, nothing above.
    EXPECT_EQ(std::distance(fs::directory_iterator(base / "unknown"), {}), 4) << file;
    EXPECT_EQ(std::distance(fs::directory_iterator(base), {}), 1) << file;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / file), {}), 2) << file;
  }
}

// Shell lines that print what the probe reads: a 64x48 video of `duration`.
std::string probe_answer(const std::string& duration = "00:00:10.00") {
  return "printf 'Input #0, rawvideo\\n  Duration: " + duration +
         ", start: 0.000000, bitrate: N/A\\n  Stream #0:0: Video: rawvideo, rgb24, 64x48, 15 fps\\n' >&2\n";
}

TEST_F(Extraction, ErrorWhenTheStreamCannotStart) {
  for (const auto& [lang, text] :
       {std::pair{"en", "Failed to start FFmpeg pipeline: Permission denied (os error 13)"},
        std::pair{"zh", "启动 FFmpeg 管道失败: Permission denied (os error 13)"},
        std::pair{"", "启动 FFmpeg 管道失败: Permission denied (os error 13)"}}) {
    // It answers the probe, then cannot be run again.
    fake_tool(probe_answer() + "chmod a-x \"$0\"\n");
    ExtractionRequest r = request();
    r.lang = lang;
    auto result = extract_keyframes(app_, r);
    ASSERT_FALSE(result) << lang;
    EXPECT_EQ(result.error(), text);
  }
  EXPECT_TRUE(fs::is_directory(output()));  // the folder stays
}

TEST_F(Extraction, TrailingPartialFrameAndEmptyStream) {
  // Two black frames, then half a white one that must not count as a frame.
  const std::string frames = "head -c 18432 /dev/zero\nhead -c 4608 /dev/zero | tr '\\000' '\\377'\n";
  ExtractionRequest r = request();
  r.min_scene_frames = 1;
  for (const auto& [duration, total] : {std::pair{"00:00:10.00", 150}, std::pair{"N/A", 2}}) {
    // The drain's record carries max(estimate, frames read): 10 s give 150,
    // no duration gives 1, so the two whole frames show.
    fake_tool("if [ \"$3\" = -hide_banner ]; then " + probe_answer(duration) + " exit 1; fi\n" + frames);
    auto result = extract_keyframes(app_, r);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->frames.size(), 1u) << duration;
    const auto saving = events().back();
    EXPECT_EQ(saving["status"], "saving");
    EXPECT_EQ(saving["current_frame"], total) << duration;
  }

  fake_tool("if [ \"$3\" = -hide_banner ]; then " + probe_answer() + " fi\nexit 0\n");
  const size_t before = app_.recorder.events().size();
  auto result = extract_keyframes(app_, r);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->frames.empty());
  EXPECT_EQ(app_.recorder.events().size(), before);
}

// Shell lines that answer the probe, stream `frames` 64x48 frames (black,
// then white) and end with `ending`.
std::string stream_then(int frames, const std::string& ending) {
  std::string body = "if [ \"$3\" = -hide_banner ]; then " + probe_answer() + " exit 0; fi\n";
  if (frames >= 1) body += "head -c 9216 /dev/zero\n";
  if (frames >= 2) body += "head -c 9216 /dev/zero | tr '\\000' '\\377'\n";
  return body + ending;
}

TEST_F(Extraction, AToolThatFailsByItselfFailsTheJobOnceItsKeyFramesAreWritten) {
  struct Case {
    int frames;
    const char* ending;
    const char* lang;
    uint32_t factor;
    std::string text;
  };
  const Case cases[] = {
      {2, "exit 1\n", "en", 1, "FFmpeg stream ended abnormally: exit status 1"},
      {2, "exit 1\n", "zh", 1, "FFmpeg 视频流异常中断: 退出码 1"},
      {2, "kill -9 $$\n", "en", 2, "FFmpeg stream ended abnormally: signal 9"},
      {2, "kill -9 $$\n", "fr", 1, "FFmpeg 视频流异常中断: 信号 9"},
      {0, "exit 1\n", "en", 1, "FFmpeg stream ended abnormally: exit status 1"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + ", " + std::to_string(c.frames) + " frames, factor " + std::to_string(c.factor));
    fake_tool(stream_then(c.frames, c.ending));
    ExtractionRequest r = request();
    r.lang = c.lang;
    r.scale_factor = c.factor;
    r.min_scene_frames = 1;
    r.output_base_dir = (dir_ / ("out" + std::to_string(++round))).string();
    const size_t events_before = app_.recorder.events().size();
    auto result = extract_keyframes(app_, r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text);
    // The frames read before the failure were handled in full: written,
    // drained, and enlarged into the output folder when asked.
    const fs::path folder = fs::path(r.output_base_dir) / "cuts";
    const char* names[] = {"scene_001_00-00-00.07.jpg", "scene_002_00-00-00.13.jpg"};
    for (int i = 0; i < c.frames; ++i) {
      auto image = imaging::load_image_file(folder / names[i]);
      ASSERT_TRUE(image) << names[i] << ": " << image.error();
      EXPECT_EQ(image->width, 64u * std::max(c.factor, 1u));
    }
    EXPECT_FALSE(fs::exists(folder / ".temp_raw_1x"));
    const auto all = app_.recorder.events();
    const auto saving = std::count_if(all.begin() + long(events_before), all.end(),
                                      [](const RecordedEvent& e) { return e.json()["status"] == "saving"; });
    EXPECT_EQ(saving, c.frames + (c.factor > 1 ? 1 : 0));
  }
  // Not taken for a cancel; the only warning is the enlargement's fallback.
  EXPECT_EQ(log_.texts(spdlog::level::warn), std::vector<std::string>{"⚠️ AI 集群拉起失败，强制切入 CPU 算力降级方案..."});
  EXPECT_TRUE(log_.texts(spdlog::level::err).empty());
}

TEST_F(Extraction, ACancelStopsAStalledToolAtOnce) {
  wait_for_no_children();
  // One frame, then the tool stops itself and never writes again.
  fake_tool(stream_then(1, "kill -STOP $$\n"));
  std::chrono::steady_clock::time_point cancelled_at;
  app_.on_event = [&](const std::string&) {
    if (!CANCEL_FLAG.exchange(true)) cancelled_at = std::chrono::steady_clock::now();
  };
  // A job that misses the cancel ends only once the stopped tool is killed.
  const testing::Watchdog watchdog(std::chrono::seconds(5), [] {
    for (const pid_t pid : testing::child_pids()) ::kill(pid, SIGKILL);
  });
  auto result = extract_keyframes(app_, request());
  const auto took = std::chrono::steady_clock::now() - cancelled_at;
  ASSERT_TRUE(result) << result.error();
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_EQ(child_count(), 0);
  ASSERT_EQ(result->frames.size(), 1u);
  EXPECT_TRUE(fs::exists(output() / "scene_001_00-00-00.07.jpg"));
  EXPECT_EQ(log_.texts(spdlog::level::warn), std::vector<std::string>{"⚠️ 任务被用户取消"});
}

TEST_F(Extraction, AKeystrokeOnTheApplicationsInputDoesNotStopTheStream) {
  const testing::KeystrokeOnStandardInput keystroke;
  auto result = extract_keyframes(app_, request());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->total_scenes, 4u);
}

// Real files whose frames the tool streams from another stream or another
// file than a reading of the listing or of the path alone suggests.
class StreamedSize : public Extraction {
 protected:
  ExtractionRequest png_request(const std::string& video_path) const {
    ExtractionRequest r = request();
    r.video_path = video_path;
    r.image_format = "png";
    return r;
  }
};

TEST_F(StreamedSize, ALateLargerStreamGivesTheKeyFramesTheToolStreams) {
  const fs::path late = dir_ / "late.mkv";
  ASSERT_EQ(testing::make_late_larger_stream(late), "");
  auto result = extract_keyframes(app_, png_request(late.string()));
  ASSERT_TRUE(result) << result.error();
  ASSERT_FALSE(result->frames.empty());
  auto first = imaging::load_image_file(result->frames[0].path);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->width, 160u);
  EXPECT_EQ(first->height, 120u);
  const std::string streamed = testing::first_streamed_frame(late);
  ASSERT_EQ(streamed.size(), size_t{160} * 120 * 3);
  EXPECT_TRUE(std::ranges::equal(first->pixels, streamed, [](uint8_t a, char b) { return a == uint8_t(b); }));
}

TEST_F(StreamedSize, ARelativePathThatLooksLikeAProtocolNamesItsFile) {
  // "file:colon.mkv" holds the 64x48 cuts; the "colon.mkv" that the
  // protocol would open is a 96x72 clip.
  const fs::path folder = dir_ / "videos";
  fs::create_directory(folder);
  fs::copy_file(videos_->path() / "cuts.mkv", folder / "file:colon.mkv");
  ASSERT_EQ(testing::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x72:rate=15:duration=1", "-c:v", "ffv1",
                                 (folder / "colon.mkv").string()}),
            "");
  const testing::CurrentFolder here(folder);
  auto result = extract_keyframes(app_, png_request("file:colon.mkv"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->video_name, "file:colon");
  ASSERT_EQ(result->frames.size(), 4u);
  for (const SceneFrame& frame : result->frames) {
    auto image = imaging::load_image_file(frame.path);
    ASSERT_TRUE(image) << frame.path << ": " << image.error();
    EXPECT_EQ(image->width, 64u) << frame.path;
    EXPECT_EQ(image->height, 48u) << frame.path;
  }
}

// A still pattern of noise that no image format compresses much: its key
// frame is a PNG of about 9 KB (37 KB enlarged by 2), a solid colour's about
// 100 bytes.
constexpr const char* kStillNoise =
    "format=rgb24,geq=r='255*mod(abs(sin(X*12.9898+Y*78.233))*43758.5453,1)'"
    ":g='255*mod(abs(sin(X*39.3468+Y*11.135))*43758.5453,1)':b='255*mod(abs(sin(X*73.156+Y*52.235))*43758.5453,1)'";

// Red, still noise from frame 21, blue from frame 41: three key frames, the
// second too large for a file size limit of 4096 bytes, which stands in for
// a disk that fills up part-way.
class UnwrittenFiles : public Extraction {
 protected:
  void SetUp() override {
    Extraction::SetUp();
    ASSERT_EQ(make_video(dir_ / "noisy.mkv", {{"red", 20}, {"black", 20, kStillNoise}, {"blue", 20}}), "");
  }
  ExtractionRequest noisy_request() const {
    ExtractionRequest r = request("noisy.mkv");
    r.video_path = (dir_ / "noisy.mkv").string();
    r.image_format = "png";
    return r;
  }
  fs::path noisy_output() const { return dir_ / "out" / "noisy"; }
};

TEST_F(UnwrittenFiles, KeyFramesThatCouldNotBeWrittenFailTheJobWithTheirCount) {
  const fs::path earlier = noisy_output() / "scene_002_00-00-01.40.png";
  struct Case {
    std::string lang;
    bool cancel_at_frame_30;
    std::string error;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases{
      {"en", false, "Failed to write key frames: 1/3: File too large (os error 27)",
       {"scene_001_00-00-00.07.png", "scene_002_00-00-01.40.png", "scene_003_00-00-02.73.png"}},
      {"zh", false, "关键帧写入失败: 1/3: File too large (os error 27)",
       {"scene_001_00-00-00.07.png", "scene_002_00-00-01.40.png", "scene_003_00-00-02.73.png"}},
      // A cancel does not make a failure look like success.
      {"en", true, "Failed to write key frames: 1/2: File too large (os error 27)",
       {"scene_001_00-00-00.07.png", "scene_002_00-00-01.40.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang + (c.cancel_at_frame_30 ? ", cancelled" : ""));
    fs::remove_all(noisy_output());
    fs::create_directories(noisy_output());
    std::ofstream(earlier) << "the earlier file";
    app_.on_event = [&](const std::string& payload) {
      if (c.cancel_at_frame_30 && nlohmann::json::parse(payload)["current_frame"] == 30) CANCEL_FLAG.store(true);
    };
    ExtractionRequest r = noisy_request();
    r.lang = c.lang;
    LogCapture log;
    Result<ExtractionResult> result = fail("not run");
    {
      testing::FileSizeLimit limit(4096);
      result = extract_keyframes(app_, r);
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(log.texts(spdlog::level::err), std::vector<std::string>{"❌ 图片编码失败: File too large (os error 27)"});
    // The frames that were written stay, whole; no partial or temporary
    // file is left, and the file that was there keeps its bytes.
    EXPECT_EQ(folder_names(noisy_output()), c.files);
    for (const std::string& name : c.files) {
      if (name == earlier.filename()) continue;
      auto image = imaging::load_image_file(noisy_output() / name);
      ASSERT_TRUE(image) << name << ": " << image.error();
      EXPECT_EQ(image->width, 64u);
    }
    std::ifstream kept(earlier);
    const std::string kept_bytes(std::istreambuf_iterator<char>(kept), {});
    EXPECT_TRUE(kept_bytes == "the earlier file") << "replaced by " << kept_bytes.size() << " bytes";
  }
}

// Every key frame is written, but the fallback cannot save the enlarged
// noise (a limit of 16 KiB stands in for a disk that fills up while
// enlarging): that key frame is kept as it was, and the job fails with the
// count of such frames.
TEST_F(UnwrittenFiles, EnlargedFramesThatCouldNotBeSavedAreKeptUnenlarged) {
  ExtractionRequest r = noisy_request();
  r.scale_factor = 2;  // no super-resolution program beside the test: the fallback runs
  Result<ExtractionResult> result = fail("not run");
  {
    testing::FileSizeLimit limit(16384);
    result = extract_keyframes(app_, r);
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Key frames kept unenlarged: 1/3: File too large (os error 27)");
  EXPECT_EQ(folder_names(noisy_output()), (std::vector<std::string>{"scene_001_00-00-00.07.png", "scene_002_00-00-01.40.png",
                                                                    "scene_003_00-00-02.73.png"}));
  for (const auto& [name, width] : {std::pair{"scene_001_00-00-00.07.png", 128u}, std::pair{"scene_002_00-00-01.40.png", 64u},
                                    std::pair{"scene_003_00-00-02.73.png", 128u}}) {
    auto image = imaging::load_image_file(noisy_output() / name);
    ASSERT_TRUE(image) << name << ": " << image.error();
    EXPECT_EQ(image->width, width) << name;
  }
}

// Two shots of `size`, key frames at frames 1 and 21.
class RefusedEnlargement : public Extraction {
 protected:
  fs::path clip(const std::string& size) {
    const fs::path path = dir_ / ("two-" + size + ".mkv");
    if (!fs::exists(path)) {
      EXPECT_EQ(make_video(path, {{"red", 20}, {"blue", 20}}, size), "");
    }
    return path;
  }
};

// Enlargements that cannot be made: WebP ends at 16383 pixels a side, and
// factor 100 (possible in a call that does not come from the page) is past
// what the resampler can make. Every key frame stays, unenlarged, in the
// output folder, and the error says how many.
TEST_F(RefusedEnlargement, KeepsEveryKeyFrameUnenlargedAndSaysHowMany) {
  struct Case {
    std::string size;
    uint32_t width, height, factor;
    const char* format;
    const char* lang;
    std::string error;
  };
  const Case cases[] = {
      {"4100x16", 4100, 16, 4, "webp", "en", "Key frames kept unenlarged: 2/2: WebP: bad picture dimension"},
      {"4100x16", 4100, 16, 4, "webp", "zh", "关键帧未能放大，已保留原图: 2/2: WebP: bad picture dimension"},
      {"320x240", 320, 240, 100, "png", "en",
       "Key frames kept unenlarged: 2/2: 320x240 enlarged by 100 is too large for the resampler"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size + " by " + std::to_string(c.factor) + ", " + c.lang);
    ExtractionRequest r = request();
    r.video_path = clip(c.size).string();
    r.output_base_dir = (dir_ / c.lang / c.size).string();
    r.scale_factor = c.factor;
    r.image_format = c.format;
    r.lang = c.lang;
    auto result = extract_keyframes(app_, r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    const fs::path folder = fs::path(r.output_base_dir) / ("two-" + c.size);
    const std::string extension = std::string(".") + c.format;
    const std::vector<std::string> names{"scene_001_00-00-00.07" + extension, "scene_002_00-00-01.40" + extension};
    EXPECT_EQ(folder_names(folder), names);  // and no working folder
    for (const std::string& name : names) {
      auto image = imaging::load_image_file(folder / name);
      ASSERT_TRUE(image) << name << ": " << image.error();
      EXPECT_EQ(image->width, c.width) << name;
      EXPECT_EQ(image->height, c.height) << name;
    }
  }
}

// A folder in the output folder under a key frame's name: that frame can
// neither be enlarged nor moved there, so the working folder stays with
// every file in it, and the error says so.
TEST_F(Extraction, AKeyFrameThatCannotBeMovedKeepsTheWorkingFolder) {
  const fs::path working = output() / ".temp_raw_1x";
  const char* names[] = {"scene_001_00-00-00.07.jpg", "scene_002_00-00-02.00.jpg", "scene_003_00-00-04.07.jpg",
                         "scene_004_00-00-06.07.jpg"};
  for (const auto& [lang, error] :
       {std::pair{"en", "Unenlarged key frames left in the temporary directory: 1/4: Is a directory (os error 21)"},
        std::pair{"zh", "未放大的关键帧留在临时流转目录: 1/4: Is a directory (os error 21)"}}) {
    SCOPED_TRACE(lang);
    fs::remove_all(output());
    fs::create_directories(output() / names[0]);
    std::ofstream(output() / names[0] / "inside") << "x";
    ExtractionRequest r = request();
    r.scale_factor = 2;
    r.lang = lang;
    auto result = extract_keyframes(app_, r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), error);
    ASSERT_TRUE(fs::is_directory(working));
    EXPECT_EQ(folder_names(working), (std::vector<std::string>(std::begin(names), std::end(names))));
    for (size_t i = 1; i < std::size(names); ++i) {
      auto image = imaging::load_image_file(output() / names[i]);
      ASSERT_TRUE(image) << names[i] << ": " << image.error();
      EXPECT_EQ(image->width, 128u) << names[i];
    }
  }
}

// A super-resolution program that spoils or deletes the job's key frames in
// the working folder, then fails: the job answers the shortfall, never a
// success that names files which are not there.
TEST_F(Extraction, KeyFramesThatTheProgramSpoilsOrDeletesFailTheJob) {
  const fs::path program = dir_ / "app" / "realesrgan-ncnn-vulkan";
  const fs::path spoilt = dir_ / "app" / "spoilt.png";
  app_.recorder.resources = dir_ / "resources";
  const std::vector<std::string> names{"scene_001_00-00-00.07.png", "scene_002_00-00-02.00.png",
                                       "scene_003_00-00-04.07.png", "scene_004_00-00-06.07.png"};
  // Zeros in place of the second key frame's compressed pixels, its header
  // intact; a copy of the result beside the program.
  const std::string spoil_second = "f=\"$2/" + names[1] + "\"\n" + testing::spoil_png_pixels("\"$f\"") + "cp \"$f\" '" +
                                   spoilt.string() + "'\n";
  const std::string gone = ": 4/4: No such file or directory (os error 2)";
  struct Case {
    std::string script;
    const char* lang;
    std::string error;  // empty: the second key frame kept as the program left it, for its decoder's reason
  };
  for (const Case& c : {Case{spoil_second, "en", ""}, Case{"rm \"$2\"/*\n", "en", "Key frames missing" + gone},
                        Case{"rm \"$2\"/*\n", "zh", "关键帧文件已丢失" + gone}}) {
    SCOPED_TRACE(c.script + c.lang);
    fs::remove_all(output());
    std::ofstream(program) << "#!/bin/sh\n" << c.script << "exit 1\n";
    fs::permissions(program, fs::perms::owner_all);
    ExtractionRequest r = request();
    r.scale_factor = 2;
    r.image_format = "png";
    r.lang = c.lang;
    auto result = extract_keyframes(app_, r);
    EXPECT_FALSE(fs::exists(output() / ".temp_raw_1x"));
    if (result) {
      ADD_FAILURE() << "a success naming " << result->frames.size() << " key frames";  // and on with the other cases
      continue;
    }
    if (!c.error.empty()) {
      EXPECT_EQ(result.error(), c.error);
      EXPECT_EQ(folder_names(output()), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(folder_names(output()), names);
    const auto kept = imaging::load_image_file(output() / names[1]);
    ASSERT_FALSE(kept);
    EXPECT_EQ(result.error(), "Key frames kept unenlarged: 1/4: " + kept.error());
    std::ifstream kept_file(output() / names[1], std::ios::binary), spoilt_file(spoilt, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept_file), {}),
              std::string(std::istreambuf_iterator<char>(spoilt_file), {}));
    for (const std::string& name : {names[0], names[2], names[3]}) {
      auto image = imaging::load_image_file(output() / name);
      ASSERT_TRUE(image) << name << ": " << image.error();
      EXPECT_EQ(image->width, 128u) << name;
    }
  }
}

// A cancel while the super-resolution program runs: the program is killed
// and reaped, also one that never ends and ignores SIGTERM, with whatever it
// started, and the job answers its result with every key frame unenlarged
// in the output folder.
TEST_F(Extraction, ACancelStopsTheSuperResolutionProgram) {
  const fs::path program = dir_ / "app" / "realesrgan-ncnn-vulkan";
  const fs::path started = dir_ / "app" / "started";
  const fs::path family = dir_ / "app" / "family";
  app_.recorder.resources = dir_ / "resources";
  struct Case {
    std::string start, hang;
    size_t children;  // that it starts before it hangs
  };
  for (const Case& c : {Case{"", "exec sleep 1000\n", 0}, Case{"trap '' TERM\n", "exec sleep 1000\n", 0},
                        Case{testing::start_two_sleeps(family), "wait\n", 2}}) {
    SCOPED_TRACE(c.start + c.hang);
    wait_for_no_children();
    fs::remove_all(output());
    fs::remove(started);
    fs::remove(family);
    std::ofstream(program) << "#!/bin/sh\n" << c.start << ": > \"$(dirname \"$0\")/started\"\n" << c.hang;
    fs::permissions(program, fs::perms::owner_all);
    // The cancel comes once the program is running.
    const std::jthread canceller([&](std::stop_token stop) {
      while (!fs::exists(started)) {
        if (stop.stop_requested()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      CANCEL_FLAG.store(true);
    });
    // A job that misses the cancel ends only once the program is killed.
    const testing::Watchdog watchdog(std::chrono::seconds(20), [] {
      for (const pid_t pid : testing::child_pids()) ::kill(pid, SIGKILL);
    });
    LogCapture log;
    ExtractionRequest r = request();
    r.scale_factor = 2;
    auto result = extract_keyframes(app_, r);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->total_scenes, 4u);
    EXPECT_EQ(child_count(), 0);
    EXPECT_EQ(folder_names(output()), (std::vector<std::string>{"scene_001_00-00-00.07.jpg", "scene_002_00-00-02.00.jpg",
                                                                "scene_003_00-00-04.07.jpg", "scene_004_00-00-06.07.jpg"}));
    for (const SceneFrame& frame : result->frames) {
      auto image = imaging::load_image_file(frame.path);
      ASSERT_TRUE(image) << frame.path << ": " << image.error();
      EXPECT_EQ(image->width, 64u) << frame.path;
    }
    EXPECT_EQ(log.texts(spdlog::level::warn), std::vector<std::string>{"⚠️ 任务被用户取消"});
    EXPECT_TRUE(log.texts(spdlog::level::err).empty());
    const std::vector<pid_t> children = testing::recorded_pids(family);
    ASSERT_EQ(children.size(), c.children);
    const std::vector<pid_t> running = testing::left_running(children);
    EXPECT_EQ(running, std::vector<pid_t>{});
    testing::kill_all(running);
  }
}

}  // namespace
}  // namespace pixmora
