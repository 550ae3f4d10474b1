#include "engine/extraction.h"

#include <system_error>

#include "engine/cancel_flag.h"
#include "engine/enlarge.h"
#include "engine/frame_stream.h"
#include "engine/keyframes.h"
#include "engine/locator.h"
#include "engine/logging.h"
#include "engine/messages.h"
#include "engine/probe.h"
#include "engine/progress.h"
#include "engine/scene_measure.h"
#include "engine/text_rules.h"
#include "system/folders.h"
#include "system/os_error.h"

namespace pixmora {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkingFolderName = ".temp_raw_1x";

// What the job has settled before its first frame.
struct PreparedJob {
  fs::path tool;
  VideoInfo video;
  fs::path output_dir;
  std::optional<fs::path> working_dir;
  uint64_t estimated_total = 1;  // computed once, never corrected
};

// The job's own error texts are English only for exactly "en".
std::string language_code(const std::string& lang) { return lang == "en" ? "en" : "zh"; }

// duration × 15, at least 1 (NaN too), truncated and saturated to 64 bits.
uint64_t estimated_frame_total(double duration) {
  const double frames = duration * 15.0;
  return frames >= 1.0 ? saturating_u64(frames) : 1;
}

Status create_folder(const fs::path& folder, const char* message_key, const std::string& code) {
  const std::error_code error = system::create_folder_tree(folder);
  if (error) return fail(get_lang_msg(message_key, code) + ": " + system::os_error_text(error.value()));
  return succeeded();
}

// Locating and probing, as the video-information command does them; their
// texts are always Chinese.
Result<PreparedJob> locate_and_probe(const AppHandle& app, const ExtractionRequest& request) {
  auto tool = find_ffmpeg(app);
  if (!tool) return fail(tool.error());
  auto probe_tool = find_ffmpeg(app);
  if (!probe_tool) return fail(probe_tool.error());
  auto video = probe_via_ffmpeg(probe_tool.value(), request.video_path);
  if (!video) return fail(video.error());
  video->name = video_name_from_path(request.video_path);
  const uint64_t estimate = estimated_frame_total(video->duration);
  return PreparedJob{std::move(tool).value(), std::move(video).value(), {}, std::nullopt, estimate};
}

Status make_folders(PreparedJob& job, const ExtractionRequest& request, const std::string& code) {
  job.output_dir = fs::path(request.output_base_dir) / job.video.name;
  if (Status made = create_folder(job.output_dir, "create_dir_failed", code); !made) return made;
  if (request.scale_factor <= 1) return succeeded();
  job.working_dir = job.output_dir / kWorkingFolderName;
  return create_folder(*job.working_dir, "create_temp_dir_failed", code);
}

Result<FrameStream> start_stream(const PreparedJob& job, const ExtractionRequest& request, const std::string& code) {
  auto stream = FrameStream::start(job.tool, request.video_path, CANCEL_FLAG);
  if (stream) return std::move(stream).value();
  if (stream.error().kind == FrameStreamError::Kind::no_output) return fail(get_lang_msg("capture_output_failed", code));
  return fail(get_lang_msg("ffmpeg_pipe_failed", code) + ": " + system::os_error_text(stream.error().os_error));
}

// The streaming phase: one frame buffer, the scene history, and the frame
// that waits for its flash test together with its own copy of the pixels.
class FrameLoop {
 public:
  FrameLoop(const AppHandle& app, const ExtractionRequest& request, const PreparedJob& job)
      : app_(app),
        settings_{request.scene_threshold, request.min_scene_frames},
        width_(job.video.width),
        height_(job.video.height),
        // One frame is width × height × 3 bytes, in 32-bit arithmetic; the
        // probe's size limits keep it from wrapping.
        frame_(size_t(uint32_t(width_ * height_ * 3u))),
        recorder_(KeyframeTarget{&app, job.video.name, request.image_format, job.output_dir, job.working_dir, width_,
                                 height_, job.estimated_total}) {}

  // Reads frames until the stream ends or a cancel is seen, then settles a
  // candidate still waiting for its flash test. The tool has exited or been
  // killed when this returns.
  StreamEnd run(FrameStream stream) {
    const StreamEnd end = read_all(stream);
    if (end.cancelled) engine_log().warn("⚠️ 任务被用户取消");
    if (history_.pending_cut) recorder_.handle_keyframe(std::move(pending_frame_), pending_number_);
    return end;
  }

  KeyframeRecorder& recorder() { return recorder_; }
  uint64_t frame_number() const { return frame_number_; }

 private:
  void apply(const CutDecision& decision) {
    using Pending = CutDecision::Pending;
    using Current = CutDecision::Current;
    if (decision.earlier == Pending::confirmed) {
      recorder_.handle_keyframe(std::move(pending_frame_), pending_number_);
    } else if (decision.earlier == Pending::rejected) {
      pending_frame_ = {};
      announce_ordinary_frame(pending_number_);
    }
    if (decision.current == Current::cut) {
      recorder_.handle_keyframe(imaging::PixelBuffer(frame_), frame_number_);
    } else if (decision.current == Current::pending) {
      pending_frame_ = frame_;
      pending_number_ = frame_number_;
    } else {
      announce_ordinary_frame(frame_number_);
    }
  }

  // Once per second of video, for frames that are not key frames (a
  // rejected flash is reported when the frame after it settles it).
  void announce_ordinary_frame(uint64_t number) {
    if (number % 15 != 0) return;
    emit_progress(app_, recorder_.progress(number, recorder_.total_frames(number), kStatusProcessing));
  }

  StreamEnd read_all(FrameStream& stream) {
    for (;;) {
      if (CANCEL_FLAG.load(std::memory_order_relaxed)) return stream.cancel();
      switch (stream.read_frame(frame_)) {
        case FrameRead::frame:
          break;
        case FrameRead::ended:
          return stream.finish();
        case FrameRead::cancelled:
          return stream.cancel();
      }
      ++frame_number_;
      Histogram current = compute_downscaled_hist(frame_, width_, height_);
      apply(is_scene_cut(history_, std::move(current), frame_number_, recorder_.last_keyframe_number(), settings_));
    }
  }

  const AppHandle& app_;
  const CutSettings settings_;
  const uint32_t width_;
  const uint32_t height_;
  imaging::PixelBuffer frame_;
  SceneHistory history_;
  uint64_t frame_number_ = 0;
  imaging::PixelBuffer pending_frame_;
  uint64_t pending_number_ = 0;
  KeyframeRecorder recorder_;
};

// What became of the key frames of the working folder; nothing when the
// phase does not run.
EnlargementReport enlarge_if_due(const AppHandle& app, const ExtractionRequest& request, const PreparedJob& job,
                                 const KeyframeRecorder& recorder) {
  // Read again here: a cancel during the drain also stops the enlargement.
  if (request.scale_factor <= 1 || CANCEL_FLAG.load(std::memory_order_relaxed)) return {};
  return enlarge_keyframes(app, EnlargementInput{.output_dir = job.output_dir,
                                                 .working_dir = *job.working_dir,
                                                 .factor = request.scale_factor,
                                                 .image_format = request.image_format,
                                                 .video_name = job.video.name,
                                                 .estimated_total = job.estimated_total,
                                                 .scene_count = recorder.scene_count(),
                                                 .last_timestamp = recorder.last_timestamp(),
                                                 .last_path = recorder.last_path(),
                                                 .own_key_frames = recorder.written_names()});
}

// "<message>: <count>/<total>: <reason>".
std::string shortfall_text(const char* key, uint32_t count, uint32_t total, const std::string& reason,
                           const std::string& code) {
  return get_lang_msg(key, code) + ": " + std::to_string(count) + "/" + std::to_string(total) + ": " + reason;
}

// The job's error when its files are not all where its result says, also
// after a cancel, clauses joined by "; ": key frames not written, key
// frames kept unenlarged for a failure (not those a cancel alone stopped),
// key frames gone from the working folder, key frames left in it. None
// when nothing went wrong.
std::optional<std::string> unwritten_files_error(const WriteReport& keyframes, const EnlargementReport& enlarged,
                                                 const std::string& code) {
  std::string text;
  const auto add = [&text](const std::string& clause) { text += (text.empty() ? "" : "; ") + clause; };
  if (keyframes.failed > 0) {
    add(shortfall_text("write_keyframes_failed", keyframes.failed, keyframes.attempted, keyframes.first_failure, code));
  }
  for (const auto& [key, tally] : {std::pair{"kept_unenlarged", &enlarged.kept_unenlarged},
                                   std::pair{"keyframes_missing", &enlarged.missing},
                                   std::pair{"left_in_temp_dir", &enlarged.left_in_working_dir}}) {
    if (tally->first_reason) add(shortfall_text(key, tally->count, enlarged.key_frames, *tally->first_reason, code));
  }
  if (text.empty()) return std::nullopt;
  return text;
}

// A tool that ended by itself with a failure cut the video short: the key
// frames found until then stay on disk, but the job must not pass for
// complete. The kill of a cancel is no failure.
Status stream_end_status(const StreamEnd& end, const std::string& code) {
  if (end.cancelled || !end.exit || end.exit->success()) return succeeded();
  const bool by_signal = end.exit->signal.has_value();
  const int number = by_signal ? *end.exit->signal : end.exit->code.value_or(-1);
  return fail(get_lang_msg("ffmpeg_stream_failed", code) + ": " +
              get_lang_msg(by_signal ? "exit_signal" : "exit_status", code) + " " + std::to_string(number));
}

}  // namespace

Result<ExtractionResult> extract_keyframes(const AppHandle& app, const ExtractionRequest& request) {
  engine_log().info("🚀 任务启动：初始化跨平台全内存异步流水线...");
  CANCEL_FLAG.store(false, std::memory_order_relaxed);

  auto job = locate_and_probe(app, request);
  if (!job) return fail(job.error());
  const std::string code = language_code(request.lang);
  if (Status made = make_folders(job.value(), request, code); !made) return fail(made.error());

  auto stream = start_stream(job.value(), request, code);
  if (!stream) return fail(stream.error());
  FrameLoop loop(app, request, job.value());
  const StreamEnd stream_end = loop.run(std::move(stream).value());

  KeyframeRecorder& recorder = loop.recorder();
  recorder.drain(loop.frame_number());
  const EnlargementReport enlarged = enlarge_if_due(app, request, job.value(), recorder);
  // The tool's failure is the cause of whatever else went wrong after it.
  if (Status streamed = stream_end_status(stream_end, code); !streamed) return fail(streamed.error());
  if (auto unwritten = unwritten_files_error(recorder.write_report(), enlarged, code)) return fail(*unwritten);
  return ExtractionResult{.video_name = job->video.name,
                          .output_dir = path_text(job->output_dir),
                          .frames = recorder.copy_frames(),
                          .total_scenes = recorder.scene_count()};
}

}  // namespace pixmora
