#include "engine/enlarge.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/cancel_flag.h"
#include "engine/logging.h"
#include "engine/progress.h"
#include "imaging/image_codec.h"
#include "imaging/image_header.h"
#include "runtime/task_set.h"
#include "runtime/worker_pool.h"
#include "super_resolution/ai_super_resolution.h"
#include "system/os_error.h"
#include "system/utf8.h"

namespace pixmora {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSuperResolutionProgram = "realesrgan-ncnn-vulkan";

std::string model_name(uint32_t factor) {
  switch (factor) {
    case 4:
      return "realesr-animevideov3-x4";
    case 3:
      return "realesr-animevideov3-x3";
    default:
      return "realesr-animevideov3-x2";
  }
}

void announce_saving(const AppHandle& app, const EnlargementInput& input) {
  emit_progress(app, ExtractionProgress{
                         .video_name = input.video_name,
                         .current_frame = input.estimated_total,
                         .total_frames = input.estimated_total,
                         .scene_count = input.scene_count,
                         .status = kStatusSaving,
                         .current_timestamp = input.last_timestamp,
                         .current_frame_path = input.last_path,
                     });
}

std::vector<std::string> program_arguments(const EnlargementInput& input, const fs::path& models_dir) {
  return {"-i", display_path(input.working_dir),
          "-o", display_path(input.output_dir),
          "-s", std::to_string(input.factor),
          "-t", "128",
          "-n", model_name(input.factor),
          "-m", display_path(models_dir),
          "-f", input.image_format};
}

enum class ProgramEnd { enlarged, failed, cancelled };

// `enlarged` only when the program ran over the folder and exited with 0;
// every other ending has been logged where it has a line of its own.
ProgramEnd run_super_resolution(const AppHandle& app, const EnlargementInput& input) {
  std::optional<ShippedCommand> command = app.prepare_shipped(kSuperResolutionProgram);
  if (!command) return ProgramEnd::failed;
  const std::optional<fs::path> resources = app.resource_dir();
  if (!resources) return ProgramEnd::failed;
  command->args = program_arguments(input, *resources / "bin" / "models");

  const Result<ShippedRun> run = app.run_shipped(*command, CANCEL_FLAG);
  if (!run) {
    engine_log().error("❌ 子进程唤醒失败: {}", run.error());
    return ProgramEnd::failed;
  }
  if (run->stopped) return ProgramEnd::cancelled;
  if (run->exit_code == 0) {
    engine_log().info("✅ 硬件加速批处理完毕！释放 GPU...");
    return ProgramEnd::enlarged;
  }
  engine_log().error("❌ Real-ESRGAN 核心异常: {}", system::lossy_utf8(run->stderr_bytes));
  return ProgramEnd::failed;
}

// A key frame of the working folder, by the file name it has in both folders.
struct KeyFrame {
  fs::path name;
  std::optional<imaging::ImageSize> size;   // as its header named it before the program ran
  bool own = false;                         // written by this job
  std::optional<std::string> failure = {};  // why the fallback could not load or enlarge it
  bool undecodable = false;                 // the fallback found that its pixels do not decode
};

// The job's own key frames, whatever has become of their files, then the
// working folder's other image files whose header names a size (links
// followed), in the order the file system lists them. Anything else there
// is no key frame: it is not enlarged, not moved and not counted, and goes
// with the folder. An entry that cannot be read ends the listing (the
// iterator turns into the end).
std::vector<KeyFrame> list_key_frames(const EnlargementInput& input) {
  std::vector<KeyFrame> frames;
  for (const fs::path& name : input.own_key_frames) {
    frames.push_back({.name = name, .size = imaging::header_size(input.working_dir / name), .own = true});
  }
  const std::set<fs::path> own(input.own_key_frames.begin(), input.own_key_frames.end());
  std::error_code error;
  fs::directory_iterator entries(input.working_dir, error);
  if (error) return frames;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path& path = entries->path();
    if (own.contains(path.filename())) continue;
    if (const auto size = imaging::header_size(path)) frames.push_back({.name = path.filename(), .size = *size});
  }
  return frames;
}

// Files an earlier job left under this job's key-frame names would pass for
// enlarged: they go now, since the job replaces each of them in any case.
void remove_earlier_files(const fs::path& output_dir, const std::vector<KeyFrame>& frames) {
  for (const KeyFrame& frame : frames) {
    std::error_code ignored;
    fs::remove(output_dir / frame.name, ignored);
  }
}

// Only a whole image of the frame's size times the factor, in a file of its
// own, is the frame's enlargement. A file the program was killed in the
// middle of or gave up on, a copy of the unenlarged frame, or a link (to
// that frame in the working folder, say, which is about to go) is not.
bool has_enlarged_file(const EnlargementInput& input, const KeyFrame& frame) {
  if (!frame.size) return false;
  const uint64_t width = uint64_t{frame.size->width} * input.factor;
  const uint64_t height = uint64_t{frame.size->height} * input.factor;
  if (width > UINT32_MAX || height > UINT32_MAX) return false;
  return imaging::is_whole_image(input.output_dir / frame.name, {uint32_t(width), uint32_t(height)});
}

bool all_enlarged(const EnlargementInput& input, const std::vector<KeyFrame>& frames) {
  return std::all_of(frames.begin(), frames.end(),
                     [&](const KeyFrame& frame) { return has_enlarged_file(input, frame); });
}

// Decodes a key-frame file in the format its extension names. Blocking pool.
Result<imaging::RgbImage> load_frame_image(const fs::path& path) { return imaging::load_image_file(path); }

// Enlarges one decoded key frame into `target`, in the format the target's
// extension names. Blocking pool.
Status cpu_upscale_file(imaging::RgbImage image, const fs::path& target, uint32_t factor) {
  const imaging::RgbImage enlarged = super_resolution::AISuperResolution::fallback_upscale(image, factor);
  if (enlarged.pixels.empty()) {
    return fail(std::to_string(image.width) + "x" + std::to_string(image.height) + " enlarged by " +
                std::to_string(factor) + " is too large for the resampler");
  }
  image = {};  // only the enlarged pixels are needed from here on
  const std::optional<imaging::ImageFormat> format = imaging::format_from_path(target);
  if (!format) return fail("The image format could not be determined");
  return imaging::write_image_file(target, *format, enlarged.pixels.data(), enlarged.width, enlarged.height);
}

// Runs `work` on the blocking pool and waits for it to end, so that the
// fallback never has two files in work at once.
runtime::TaskOutcome run_blocking(runtime::UniqueTask work) {
  runtime::TaskSet single(runtime::blocking_pool());
  single.spawn(std::move(work));
  return single.wait_next();
}

// Why a key frame's file is not there: gone, or something else in its
// place, such as a FIFO, whose opening for the load would never return.
std::optional<std::string> absence(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (fs::is_regular_file(status)) return std::nullopt;
  if (error) return system::os_error_text(error.value());
  return "Not a regular file";
}

// The decoded frame, or why it could not be had.
Result<imaging::RgbImage> load_in_pool(const fs::path& source) {
  if (std::optional<std::string> gone = absence(source)) return fail(*gone);
  Result<imaging::RgbImage> image = fail("not loaded");
  const runtime::TaskOutcome outcome = run_blocking([&image, source] { image = load_frame_image(source); });
  if (!outcome.normal) return fail(outcome.failure);
  return image;
}

Status save_enlarged_in_pool(imaging::RgbImage image, const fs::path& target, uint32_t factor) {
  Status saved = succeeded();
  const runtime::TaskOutcome outcome = run_blocking([&saved, image = std::move(image), target, factor]() mutable {
    saved = cpu_upscale_file(std::move(image), target, factor);
  });
  if (!outcome.normal) return fail(outcome.failure);
  return saved;
}

// Enlarges the key frames one file at a time, all of them or only those the
// program left without their enlarged file, noting why a frame could not
// be, or that it does not decode. False when a cancel stopped it before a
// file.
bool fallback_over_folder(const EnlargementInput& input, std::vector<KeyFrame>& frames, bool only_missing) {
  engine_log().warn("⚠️ AI 集群拉起失败，强制切入 CPU 算力降级方案...");
  for (KeyFrame& frame : frames) {
    if (only_missing && has_enlarged_file(input, frame)) continue;
    if (CANCEL_FLAG.load(std::memory_order_relaxed)) return false;
    Result<imaging::RgbImage> image = load_in_pool(input.working_dir / frame.name);
    if (!image) {
      frame.failure = image.error();
      frame.undecodable = true;
      continue;
    }
    if (Status saved = save_enlarged_in_pool(std::move(image).value(), input.output_dir / frame.name, input.factor);
        !saved) {
      frame.failure = saved.error();
    }
  }
  return true;
}

// Moves every key frame without its enlarged file into the output folder as
// it is, then removes the working folder unless a move failed. One of the
// job's own whose file is not there is missing; another is a stray after
// all.
EnlargementReport keep_unenlarged(const EnlargementInput& input, const std::vector<KeyFrame>& frames) {
  EnlargementReport report;
  report.key_frames = uint32_t(frames.size());
  for (const KeyFrame& frame : frames) {
    if (has_enlarged_file(input, frame)) continue;
    const fs::path source = input.working_dir / frame.name;
    if (std::optional<std::string> gone = absence(source)) {
      if (frame.own) report.missing.add(gone);
      continue;
    }
    // Renaming replaces a link at the target itself, never what it names.
    std::error_code error;
    fs::rename(source, input.output_dir / frame.name, error);
    if (error) {
      report.left_in_working_dir.add(system::os_error_text(error.value()));
    } else {
      report.kept_unenlarged.add(frame.failure);
    }
  }
  if (report.left_in_working_dir.count == 0) {
    std::error_code ignored;
    fs::remove_all(input.working_dir, ignored);
  }
  return report;
}

}  // namespace

EnlargementReport enlarge_keyframes(const AppHandle& app, const EnlargementInput& input) {
  announce_saving(app, input);
  engine_log().info("⏳ 启动显卡 AI 集群，执行批量超分重构 ({}x 模型)...", input.factor);
  std::vector<KeyFrame> frames = list_key_frames(input);
  remove_earlier_files(input.output_dir, frames);
  const ProgramEnd program = run_super_resolution(app, input);
  bool cut_short = program == ProgramEnd::cancelled;
  // An exit status of 0 is taken at its word only for the files it made.
  if (!cut_short && !(program == ProgramEnd::enlarged && all_enlarged(input, frames))) {
    cut_short = !fallback_over_folder(input, frames, /*only_missing=*/program == ProgramEnd::enlarged);
  }
  // A file whose header parses but whose pixels do not decode is no key
  // frame after all, unless this job wrote it: that one is kept as it is.
  std::erase_if(frames, [](const KeyFrame& frame) { return frame.undecodable && !frame.own; });
  if (cut_short) engine_log().warn("⚠️ 任务被用户取消");
  return keep_unenlarged(input, frames);
}

}  // namespace pixmora
