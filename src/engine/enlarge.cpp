#include "engine/enlarge.h"

#include <system_error>
#include <utility>

#include "engine/logging.h"
#include "engine/progress.h"
#include "imaging/image_codec.h"
#include "runtime/task_set.h"
#include "runtime/worker_pool.h"
#include "super_resolution/ai_super_resolution.h"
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

// True only when the program ran over the folder and exited with 0; every
// other ending has been logged where it has a line of its own.
bool run_super_resolution(const AppHandle& app, const EnlargementInput& input) {
  std::optional<ShippedCommand> command = app.prepare_shipped(kSuperResolutionProgram);
  if (!command) return false;
  const std::optional<fs::path> resources = app.resource_dir();
  if (!resources) return false;
  command->args = program_arguments(input, *resources / "bin" / "models");

  const Result<ShippedRun> run = app.run_shipped(*command);
  if (!run) {
    engine_log().error("❌ 子进程唤醒失败: {}", run.error());
    return false;
  }
  if (run->exit_code == 0) {
    engine_log().info("✅ 硬件加速批处理完毕！释放 GPU...");
    return true;
  }
  engine_log().error("❌ Real-ESRGAN 核心异常: {}", system::lossy_utf8(run->stderr_bytes));
  return false;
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

// Nothing for a file that is not an image it can load; otherwise whether
// its enlargement was saved.
std::optional<Status> enlarge_one_file(const fs::path& source, const fs::path& target, uint32_t factor) {
  std::optional<Result<imaging::RgbImage>> loaded;
  const runtime::TaskOutcome load_outcome = run_blocking([&loaded, source] { loaded = load_frame_image(source); });
  if (!load_outcome.normal || !loaded || !*loaded) return std::nullopt;
  Status saved = succeeded();
  const runtime::TaskOutcome save_outcome =
      run_blocking([&saved, image = std::move(loaded->value()), target, factor]() mutable {
        saved = cpu_upscale_file(std::move(image), target, factor);
      });
  if (!save_outcome.normal) return fail(save_outcome.failure);
  return saved;
}

WriteReport fallback_over_folder(const EnlargementInput& input) {
  engine_log().warn("⚠️ AI 集群拉起失败，强制切入 CPU 算力降级方案...");
  WriteReport report;
  std::error_code error;
  fs::directory_iterator entries(input.working_dir, error);
  if (error) return report;
  // An entry that cannot be read ends the listing (the iterator turns into
  // the end); what was listed so far is enlarged.
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path& source = entries->path();
    std::error_code type_error;
    if (!fs::is_regular_file(source, type_error)) continue;
    const std::optional<Status> saved = enlarge_one_file(source, input.output_dir / source.filename(), input.factor);
    if (!saved) continue;
    ++report.attempted;
    if (!*saved) report.add_failure(saved->error());
  }
  return report;
}

}  // namespace

WriteReport enlarge_keyframes(const AppHandle& app, const EnlargementInput& input) {
  announce_saving(app, input);
  engine_log().info("⏳ 启动显卡 AI 集群，执行批量超分重构 ({}x 模型)...", input.factor);
  const WriteReport report = run_super_resolution(app, input) ? WriteReport{} : fallback_over_folder(input);
  std::error_code ignored;
  fs::remove_all(input.working_dir, ignored);
  return report;
}

}  // namespace pixmora
