/*
 * Names, encodes and tracks the key frames of one extraction job. handle_keyframe makes each
 * detected frame the next scene, updates the last timestamp and path, and hands the pixels and a
 * progress record to the writer on the blocking pool. Before it starts a write, it waits for one
 * to finish whenever kMaxPendingWrites are pending. Writers record their own success or failure
 * under outcomes_mutex_. drain collects what is left, after which write_report and written_names
 * are complete.
 */
#include "engine/keyframes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/logging.h"
#include "engine/progress.h"
#include "engine/text_rules.h"
#include "imaging/image_codec.h"
#include "runtime/worker_pool.h"

namespace pixmora {
std::string keyframe_file_name(uint32_t scene_index, double timestamp, std::string_view image_format) {
  // Each field is derived from the whole timestamp on its own: 3725.0 s at scene 7 with format
  // "jpg" gives hours 1, minutes 125/60 → 2, seconds 5.0, and so "scene_007_01-02-05.00.jpg".
  const uint32_t hours = saturating_u32(timestamp / 3600.0);
  const uint32_t minutes = saturating_u32(std::fmod(timestamp, 3600.0) / 60.0);
  const double seconds = std::fmod(timestamp, 60.0);
  const std::string_view extension = imaging::file_extension(imaging::format_from_option(image_format));
  char text[96];
  // %05.2f pads the seconds to five characters, dot included, so 5.0 prints as "05.00".
  std::snprintf(text, sizeof text, "scene_%03u_%02u-%02u-%05.2f.", scene_index, hours, minutes, seconds);
  return std::string(text).append(extension);
}

Status write_keyframe(WriterInput input) {
  Status written = imaging::write_image_file(input.save_path, imaging::format_from_option(input.image_format),
                                             input.frame.data(), input.width, input.height);
  // On failure nothing is emitted, so the progress record only ever announces a file that was
  // written.
  if (!written) {
    engine_log().error("❌ 图片编码失败: " + written.error());
    return written;
  }
  emit_progress(*input.app, input.record);
  return written;
}

KeyframeRecorder::KeyframeRecorder(KeyframeTarget target, KeyframeWriter writer)
    : target_(std::move(target)), writer_(std::move(writer)), writes_(runtime::blocking_pool()) {}

uint64_t KeyframeRecorder::total_frames(uint64_t frame_number) const {
  // The estimate can fall short of the real frame count, so a reported total is never below the
  // current frame.
  return std::max(target_.estimated_total, frame_number);
}

ExtractionProgress KeyframeRecorder::progress(uint64_t current_frame, uint64_t total_frames, const char* status) const {
  return {.video_name = target_.video_name,
          .current_frame = current_frame,
          .total_frames = total_frames,
          .scene_count = scene_count(),
          .status = status,
          .current_timestamp = last_timestamp_,
          .current_frame_path = last_path_};
}

void KeyframeRecorder::handle_keyframe(imaging::PixelBuffer frame, uint64_t frame_number) {
  // Scene indexes start at 1, because frames_ only grows at the end of this method.
  const uint32_t scene_index = scene_count() + 1;
  // The timestamp is frame_number divided by 15, so frame 450 gives 30.0 s.
  const double timestamp = double(frame_number) / 15.0;
  const std::string file_name = keyframe_file_name(scene_index, timestamp, target_.image_format);
  // The image is written into working_dir when one is set, but the scene list entry pushed below
  // always names output_dir.
  std::filesystem::path save_path = target_.working_dir.value_or(target_.output_dir) / file_name;
  engine_log().info("🎬 命中关键帧 [" + file_name + "]，推入后台存储队列...");
  std::string shown_path = display_path(save_path);
  last_timestamp_ = timestamp;
  last_path_ = shown_path;
  ExtractionProgress record{.video_name = target_.video_name,
                            .current_frame = frame_number,
                            .total_frames = total_frames(frame_number),
                            .scene_count = scene_index,
                            .status = kStatusProcessing,
                            .current_timestamp = timestamp,
                            .current_frame_path = std::move(shown_path)};
  // Only abnormal task endings are recorded here; a task that ran normally has already added its
  // own outcome.
  if (writes_.size() >= kMaxPendingWrites) {
    const runtime::TaskOutcome outcome = writes_.wait_next();
    if (!outcome.normal) {
      engine_log().error("❌ [后台 IO] 线程异常: " + outcome.failure);
      add_failure(outcome.failure);
    }
  }
  // The task captures this, so the recorder must outlive it; writes_ is the last member, so it is
  // destroyed first and waits for its writers.
  writes_.spawn([this, name = std::filesystem::path(file_name),
                 input = WriterInput{std::move(record), target_.app, target_.image_format, std::move(save_path),
                                     std::move(frame), target_.width, target_.height}]() mutable {
    if (Status written = writer_(std::move(input)); !written) {
      add_failure(written.error());
    } else {
      add_written(std::move(name));
    }
  });
  // The scene counts as soon as its write is started, so scene_count() and the report's attempted
  // total include writes still pending.
  frames_.push_back({scene_index, timestamp, path_text(target_.output_dir / file_name)});
  last_number_ = frame_number;
}

void KeyframeRecorder::drain(uint64_t frame_number) {
  engine_log().info("💾 视频流已干涸，等待底层 IO 队列清空...");
  const uint64_t total = total_frames(frame_number);
  // Each wait_next collects one write, in the order they finish, and every collection emits a
  // "saving" record with current and total both set to total.
  while (writes_.size() > 0) {
    const runtime::TaskOutcome outcome = writes_.wait_next();
    if (!outcome.normal) {
      engine_log().error("❌ [严重错误] 异步写盘线程池崩溃: " + outcome.failure);
      add_failure(outcome.failure);
    }
    emit_progress(*target_.app, progress(total, total, kStatusSaving));
  }
}

WriteReport KeyframeRecorder::write_report() const {
  std::lock_guard lock(outcomes_mutex_);
  // attempted counts every scene, so attempted minus the recorded failures includes writes not yet
  // collected before drain().
  WriteReport report = failures_;
  report.attempted = scene_count();
  return report;
}

std::vector<std::filesystem::path> KeyframeRecorder::written_names() const {
  std::lock_guard lock(outcomes_mutex_);
  return written_;
}

void KeyframeRecorder::add_failure(std::string text) {
  std::lock_guard lock(outcomes_mutex_);
  failures_.add_failure(std::move(text));
}

void KeyframeRecorder::add_written(std::filesystem::path name) {
  std::lock_guard lock(outcomes_mutex_);
  written_.push_back(std::move(name));
}

}  // namespace pixmora
