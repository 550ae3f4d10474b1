#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/app_handle.h"
#include "engine/write_report.h"

namespace pixmora {

// What the enlargement phase needs of the job that ran before it.
struct EnlargementInput {
  std::filesystem::path output_dir;
  std::filesystem::path working_dir;
  uint32_t factor = 2;
  std::string image_format;
  std::string video_name;
  uint64_t estimated_total = 1;
  uint32_t scene_count = 0;
  std::optional<double> last_timestamp;
  std::optional<std::string> last_path;
};

// Enlarges every key frame of the working folder into the output folder with
// the shipped super-resolution program, or the built-in Lanczos3 fallback
// when the program cannot run, then removes the working folder. Cannot
// fail, but reports the fallback's saves: every image it enlarged as
// attempted, those that could not be saved (too large to enlarge, or not
// written) as failed; an empty report when the program did the work. Runs
// on the job's thread; the fallback's work goes to the blocking pool one
// file at a time.
WriteReport enlarge_keyframes(const AppHandle& app, const EnlargementInput& input);

}  // namespace pixmora
