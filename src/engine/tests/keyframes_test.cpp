/*
 * Tests the key-frame file naming and KeyframeRecorder, which hands each key frame to a writer
 * callback running in a pool of at most six, collects finished writes when a slot is needed or at
 * the drain, and tallies write failures. GatedWriters holds writers blocked, releases them by
 * start order and makes chosen ones throw, so a test can see how many writes run at once and which
 * call collects each one. The fixture gives each test a recording app, a temporary output folder
 * and a log capture, which the assertions read after the job ends. write_keyframe is also tested
 * alone: it encodes the file, then sends one progress event, or logs and returns the error.
 */
#include "engine/keyframes.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "engine/testing/log_capture.h"
#include "engine/testing/recording_app.h"
#include "engine/testing/video_fixture.h"
#include "imaging/image_codec.h"

namespace pixmora {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::RecordingApp;
using testing::TempDir;

// Names are scene_, the index padded to three digits, then the timestamp as hours-minutes-seconds
// with two decimals. At 15 fps, frame 899 is 59.933 s and so 00-00-59.93. The last case is 5400916
// / 15 = 360061.067 s, which is 100 h 1 min 1.07 s, so the hour field grows past two digits, as
// the index does past three.
TEST(KeyframeFileName, FieldsArePaddedAndComputedApart) {
  struct Case {
    uint32_t index;
    uint64_t frame;
    const char* format;
    const char* name;
  };
  for (const Case& c : {
           Case{1, 1, "jpg", "scene_001_00-00-00.07.jpg"},
           Case{2, 15, "png", "scene_002_00-00-01.00.png"},
           Case{7, 900, "webp", "scene_007_00-01-00.00.webp"},
           Case{12, 899, "jpg", "scene_012_00-00-59.93.jpg"},
           Case{3, 54000, "jpg", "scene_003_01-00-00.00.jpg"},
           Case{4, 54001, "jpg", "scene_004_01-00-00.07.jpg"},
           Case{1000, 1, "jpg", "scene_1000_00-00-00.07.jpg"},
           Case{1234, 5400000, "jpg", "scene_1234_100-00-00.00.jpg"},
           Case{5, 5400001 + 15 * 61, "jpg", "scene_005_100-01-01.07.jpg"},
       }) {
    // The timestamp passed in is in seconds, frame / 15, and the frame number is printed when a
    // case fails.
    EXPECT_EQ(keyframe_file_name(c.index, double(c.frame) / 15.0, c.format), c.name) << c.frame;
  }
  // Any format other than lowercase jpg, png or webp falls back to jpg, including uppercase, jpeg
  // and empty.
  for (const char* other : {"jpeg", "JPG", "PNG", "WEBP", "", "gif"}) {
    EXPECT_EQ(keyframe_file_name(1, 1.0 / 15.0, other), "scene_001_00-00-00.07.jpg") << other;
  }
}

// Writers that block until the test lets them go, counting how many run.
class GatedWriters {
 public:
  // Writer ids (1-based, in start order) in `failing` throw at once.
  explicit GatedWriters(std::set<int> failing = {}) : failing_(std::move(failing)) {}

  // The lambda captures this, so the GatedWriters must outlive every write the recorder starts.
  KeyframeWriter writer() {
    return [this](WriterInput) {
      run();
      return succeeded();
    };
  }
  // Blocks until at least `count` writers have entered run(), counting those that threw.
  void wait_started(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ >= count; });
  }
  void release(int id) {
    std::lock_guard lock(mutex_);
    released_.insert(id);
    changed_.notify_all();
  }
  // Unlike release(), this also lets through at once any writer that starts later.
  void release_all() {
    std::lock_guard lock(mutex_);
    all_released_ = true;
    changed_.notify_all();
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  // The peak number of writers inside run() at the same time.
  int most_running() {
    std::lock_guard lock(mutex_);
    return most_running_;
  }

 private:
  // Ids are taken under the lock, so they follow start order exactly. running_ is lowered before
  // the throw so that the peak stays accurate for failing writers.
  void run() {
    std::unique_lock lock(mutex_);
    const int id = ++started_;
    most_running_ = std::max(most_running_, ++running_);
    changed_.notify_all();
    if (failing_.contains(id)) {
      --running_;
      throw std::runtime_error("disk on fire " + std::to_string(id));
    }
    // The wait gives up the mutex, so the test thread can call release() while writers are blocked
    // here.
    changed_.wait(lock, [&] { return all_released_ || released_.contains(id); });
    --running_;
  }

  // Set once in the constructor and only read afterwards, so it needs no lock.
  const std::set<int> failing_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0, running_ = 0, most_running_ = 0;  // guarded by mutex_
  std::set<int> released_;                            // guarded by mutex_
  bool all_released_ = false;                         // guarded by mutex_
};

class KeyframeRecorderTest : public ::testing::Test {
 protected:
  KeyframeTarget target(uint64_t estimate = 10) {
    return {&app_, "clip", "jpg", dir_ / "clip", std::nullopt, 4, 4, estimate};
  }
  // Seven key frames, 15 frames apart, then the drain, on a thread of
  // their own as the job would run them.
  std::jthread run_job(KeyframeRecorder& recorder) {
    // Captures the recorder by reference; the returned jthread joins on destruction, so it must be
    // joined or destroyed before the recorder goes.
    return std::jthread([&recorder] {
      // n takes the values 1, 16, 31, 46, 61, 76 and 91: seven key frames, the last at 91 / 15 =
      // 6.0667 s.
      for (uint64_t n = 1; n <= 7 * 15; n += 15) recorder.handle_keyframe(imaging::PixelBuffer(48), n);
      // 200 becomes both current_frame and total_frames in the events that the drain sends.
      recorder.drain(200);
    });
  }
  std::vector<testing::RecordedEvent> saving_events() {
    std::vector<testing::RecordedEvent> saving;
    for (const auto& e : app_.events()) {
      if (e.json()["status"] == "saving") saving.push_back(e);
    }
    return saving;
  }

  TempDir dir_;
  RecordingApp app_;
  LogCapture log_;
};

TEST_F(KeyframeRecorderTest, SeventhKeyFrameWaitsForExactlyOneOfSixWrites) {
  GatedWriters gate;
  KeyframeRecorder recorder(target(), gate.writer());
  std::jthread job = run_job(recorder);
  // Six blocked writes fill the pool, so the seventh handle_keyframe must wait for a slot.
  gate.wait_started(6);
  gate.release(3);
  // The seventh writer can only have started after release(3) freed a slot.
  gate.wait_started(7);
  gate.release_all();
  job.join();

  // The peak stays at six, so the seventh write never ran beside all six others.
  EXPECT_EQ(gate.most_running(), 6);
  EXPECT_EQ(recorder.scene_count(), 7u);
  // The drain finds the six writes still in the pool, not seven.
  const auto saving = saving_events();
  // Writer 3 was collected by the seventh key frame, so writers 1, 2 and 4 to 7 remain. Each event
  // carries the state after all seven key frames: scene 7 at 91 / 15 s.
  ASSERT_EQ(saving.size(), 6u);
  for (const auto& e : saving) {
    EXPECT_EQ(e.payload, "{\"video_name\":\"clip\",\"current_frame\":200,\"total_frames\":200,\"scene_count\":7,"
                         "\"status\":\"saving\",\"current_timestamp\":6.066666666666666,\"current_frame_path\":\"" +
                             (dir_ / "clip" / "scene_007_00-00-06.07.jpg").string() + "\"}");
  }
  EXPECT_TRUE(log_.texts(spdlog::level::err).empty());
  // Seven key frames plus one drain line.
  EXPECT_EQ(log_.texts(spdlog::level::info).size(), 8u);  // seven key frames, one drain line
}

TEST_F(KeyframeRecorderTest, WritersThatThrowAreLoggedAndTheJobGoesOn) {
  // Writer 1 fails while 2..6 are held, so the seventh key frame collects
  // it; writer 7 fails too and is found by the drain.
  GatedWriters gate({1, 7});
  KeyframeRecorder recorder(target(), gate.writer());
  std::jthread job = run_job(recorder);
  // Writers 2 to 6 are held, so the seventh can start only once writer 1 has thrown and been
  // collected.
  gate.wait_started(7);
  gate.release_all();
  job.join();

  // A failure collected by a key frame and one found at the drain are logged with different texts.
  EXPECT_EQ(log_.texts(spdlog::level::err),
            (std::vector<std::string>{"❌ [后台 IO] 线程异常: task panicked: disk on fire 1",
                                      "❌ [严重错误] 异步写盘线程池崩溃: task panicked: disk on fire 7"}));
  EXPECT_EQ(saving_events().size(), 6u);
  const std::vector<SceneFrame> frames = recorder.copy_frames();
  ASSERT_EQ(frames.size(), 7u);
  // Key frames whose writes threw are still recorded, with their indices in order.
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(frames[i].scene_index, i + 1);
  // Neither key frame has its file, which the job must learn of.
  const WriteReport report = recorder.write_report();
  EXPECT_EQ(report.attempted, 7u);
  EXPECT_EQ(report.failed, 2u);
  EXPECT_EQ(report.first_failure, "task panicked: disk on fire 1");
}

TEST_F(KeyframeRecorderTest, WritesThatFailAreCountedForTheJob) {
  KeyframeRecorder recorder(target(), [](WriterInput input) -> Status {
    if (input.record.scene_count == 2) return fail("No space left on device (os error 28)");
    return succeeded();
  });
  // Frame 20 is the second key frame, so its write fails. Frames 1 and 40 give 1 / 15 = 0.07 s and
  // 40 / 15 = 2.67 s in their names.
  for (uint64_t n : {1, 20, 40}) recorder.handle_keyframe(imaging::PixelBuffer(48), n);
  recorder.drain(40);
  const WriteReport report = recorder.write_report();
  EXPECT_EQ(report.attempted, 3u);
  EXPECT_EQ(report.failed, 1u);
  EXPECT_EQ(report.first_failure, "No space left on device (os error 28)");
  EXPECT_EQ(saving_events().size(), 3u);  // a failed write is still collected as a normal task
  // Only the files that were written are the job's own to enlarge.
  std::vector<fs::path> written = recorder.written_names();
  // Writes finish in pool order, which is not fixed, so the names are sorted before comparing.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<fs::path>{"scene_001_00-00-00.07.jpg", "scene_003_00-00-02.67.jpg"}));
}

TEST_F(KeyframeRecorderTest, WorkingFolderAndDisplayPathsOfAKeyFrame) {
  std::vector<WriterInput> inputs;
  std::mutex mutex;
  // The output path holds backslashes and a question mark; the displayed paths drop them and show
  // "oddname".
  const fs::path output = dir_ / "odd\\\\?\\name";
  KeyframeRecorder recorder({&app_, "clip", "png", output, output / ".temp_raw_1x", 4, 4, 10},
                            [&](WriterInput input) {
                              std::lock_guard lock(mutex);
                              inputs.push_back(std::move(input));
                              return succeeded();
                            });
  // Before the first key frame there is no timestamp or path to show.
  EXPECT_EQ(to_json(recorder.progress(15, recorder.total_frames(15), kStatusProcessing)),
            "{\"video_name\":\"clip\",\"current_frame\":15,\"total_frames\":15,\"scene_count\":0,"
            "\"status\":\"processing\",\"current_timestamp\":null,\"current_frame_path\":null}");
  const imaging::PixelBuffer frame = imaging::PixelBuffer(48, 7);
  recorder.handle_keyframe(frame, 1);
  recorder.handle_keyframe(frame, 15);
  recorder.drain(15);

  const std::string shown = (dir_ / "oddname" / ".temp_raw_1x" / "scene_002_00-00-01.00.png").string();
  ASSERT_EQ(inputs.size(), 2u);
  // Writers run concurrently and push in any order, hence the mutex around inputs and this sort.
  std::sort(inputs.begin(), inputs.end(), [](auto& a, auto& b) { return a.record.current_frame < b.record.current_frame; });
  const WriterInput& second = inputs[1];
  // The writer saves into the working folder, with the path's characters unchanged.
  EXPECT_EQ(second.save_path, output / ".temp_raw_1x" / "scene_002_00-00-01.00.png");
  EXPECT_EQ(second.frame, frame);
  EXPECT_EQ(second.image_format, "png");
  EXPECT_EQ(to_json(second.record),
            "{\"video_name\":\"clip\",\"current_frame\":15,\"total_frames\":15,\"scene_count\":2,"
            "\"status\":\"processing\",\"current_timestamp\":1.0,\"current_frame_path\":\"" + shown + "\"}");
  EXPECT_EQ(recorder.last_path(), shown);
  EXPECT_EQ(recorder.last_timestamp(), 1.0);
  EXPECT_EQ(recorder.last_keyframe_number(), 15u);
  const std::vector<SceneFrame> frames = recorder.copy_frames();
  ASSERT_EQ(frames.size(), 2u);
  // The frame list records the final output folder, not the working folder the file was written
  // to.
  EXPECT_EQ(frames[1].path, (output / "scene_002_00-00-01.00.png").string());
  // The stored timestamp is the exact 1 / 15, not the value rounded for the name.
  EXPECT_EQ(frames[0].timestamp, 1.0 / 15.0);
}

TEST_F(KeyframeRecorderTest, WriterEncodesTheFileThenAnnounces) {
  const ExtractionProgress record{"clip", 1, 10, 1, kStatusProcessing, 1.0 / 15.0, "shown"};
  // 16 * 12 * 3 bytes is one RGB24 frame of 16 by 12 pixels.
  const imaging::PixelBuffer frame = imaging::PixelBuffer(16 * 12 * 3, 200);
  ASSERT_TRUE(write_keyframe({record, &app_, "webp", dir_ / "a.webp", frame, 16, 12}));
  auto image = imaging::load_image_file(dir_ / "a.webp");
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 16u);
  EXPECT_EQ(image->pixels, frame);
  ASSERT_EQ(app_.events().size(), 1u);
  EXPECT_EQ(app_.events()[0].name, "extraction-progress");
  EXPECT_EQ(app_.events()[0].payload, to_json(record));

  // The folder does not exist, so encoding fails. No second event is sent, and the error is both
  // returned and logged.
  const Status failed = write_keyframe({record, &app_, "png", dir_ / "missing" / "a.png", frame, 16, 12});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(app_.events().size(), 1u);
  EXPECT_EQ(log_.texts(spdlog::level::err),
            std::vector<std::string>{"❌ 图片编码失败: No such file or directory (os error 2)"});
}

}  // namespace
}  // namespace pixmora
