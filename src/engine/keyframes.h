#pragma once
// Key frames: their file names, the background writers that encode them,
// the bounded pool of pending writes, and the job's list of scenes.
//
// Threads: a KeyframeRecorder belongs to one extraction job and is used by
// its thread only; writers run on the runtime's blocking pool and share
// nothing with the job but the application handle and the recorder's
// record of their outcomes, which has a lock of its own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app_handle.h"
#include "engine/records.h"
#include "engine/write_report.h"
#include "imaging/pixel_buffer.h"
#include "runtime/task_set.h"
#include "system/result.h"

namespace pixmora {

// At most this many writes are started and not yet collected.
inline constexpr size_t kMaxPendingWrites = 6;

// "scene_" + index (3 digits at least) + "_" + HH + "-" + MM + "-" + SS.ss +
// "." + "png", "webp" or "jpg" (`image_format` exactly "png" or "webp",
// anything else JPEG). The three time fields are computed independently.
std::string keyframe_file_name(uint32_t scene_index, double timestamp, std::string_view image_format);

// Everything one writer needs, owned by it.
struct WriterInput {
  ExtractionProgress record;  // announced once the file is written
  const AppHandle* app = nullptr;
  std::string image_format;
  std::filesystem::path save_path;
  imaging::PixelBuffer frame;  // RGB24, width * height * 3 bytes
  uint32_t width = 0;
  uint32_t height = 0;
};

// Encodes the frame into its file and emits its record; on failure logs the
// error, emits nothing and returns it (no file is then left at the save
// path, and one that was there is untouched). Runs on the blocking pool.
Status write_keyframe(WriterInput input);

using KeyframeWriter = std::function<Status(WriterInput)>;

// What the job fixes before its first frame.
struct KeyframeTarget {
  const AppHandle* app = nullptr;
  std::string video_name;
  std::string image_format;
  std::filesystem::path output_dir;
  std::optional<std::filesystem::path> working_dir;  // present when enlarging
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t estimated_total = 1;
};

class KeyframeRecorder {
 public:
  // `writer` runs each key frame's write; tests replace it.
  explicit KeyframeRecorder(KeyframeTarget target, KeyframeWriter writer = write_keyframe);
  KeyframeRecorder(const KeyframeRecorder&) = delete;
  KeyframeRecorder& operator=(const KeyframeRecorder&) = delete;
  // Waits for writers still pending (normally none: drain() collects them).
  ~KeyframeRecorder() = default;

  // Records frame `frame_number` as the next scene and starts its writer
  // with `frame` (the key frame's own copy), first waiting for one pending
  // write to finish when kMaxPendingWrites are outstanding.
  void handle_keyframe(imaging::PixelBuffer frame, uint64_t frame_number);

  // Logs that the stream is over, then collects every pending write in the
  // order they finish, emitting one "saving" record for each;
  // `frame_number` is the last frame read.
  void drain(uint64_t frame_number);

  // A record of the job's counts for frame `current_frame`: the scenes so
  // far and the last key frame's timestamp and path.
  ExtractionProgress progress(uint64_t current_frame, uint64_t total_frames, const char* status) const;
  // max(estimated total, frame_number).
  uint64_t total_frames(uint64_t frame_number) const;

  uint32_t scene_count() const { return uint32_t(frames_.size()); }
  uint64_t last_keyframe_number() const { return last_number_; }
  const std::optional<double>& last_timestamp() const { return last_timestamp_; }
  const std::optional<std::string>& last_path() const { return last_path_; }
  // An independent copy of the scenes, in detection order.
  std::vector<SceneFrame> copy_frames() const { return frames_; }
  // Every key frame so far as attempted, and those whose writer failed or
  // ended abnormally as failed; complete once drain() has run.
  WriteReport write_report() const;
  // The file names of the key frames whose writer succeeded, in the order
  // they were written; complete once drain() has run.
  std::vector<std::filesystem::path> written_names() const;

 private:
  // Any thread: writers add their own outcomes.
  void add_failure(std::string text);
  void add_written(std::filesystem::path name);

  // immutable after construction
  const KeyframeTarget target_;
  const KeyframeWriter writer_;

  std::vector<SceneFrame> frames_;
  uint64_t last_number_ = 0;
  std::optional<double> last_timestamp_;
  std::optional<std::string> last_path_;

  mutable std::mutex outcomes_mutex_;
  // guarded by outcomes_mutex_; writers add to them
  WriteReport failures_;
  std::vector<std::filesystem::path> written_;

  runtime::TaskSet writes_;  // last: destroyed first, waiting for writers
};

}  // namespace pixmora
