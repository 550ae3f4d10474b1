#pragma once
#include <cstdint>
#include <string>

#include "engine/app_handle.h"
#include "engine/records.h"
#include "system/result.h"

namespace pixmora {

// The page's options for one extraction, decoded by the command layer.
struct ExtractionRequest {
  std::string video_path;
  std::string output_base_dir;
  float scene_threshold = 0.35f;
  uint32_t min_scene_frames = 15;
  uint32_t scale_factor = 1;
  std::string image_format;
  std::string lang;
};

// Runs one whole extraction on the calling thread (a task of the runtime):
// streams the video's frames, writes one image per scene, enlarges when
// asked, emits progress through `app`. Fails with an error text before the
// first frame is read, or at its end when the video tool failed by itself
// (its key frames are then on disk all the same) or when key frames are
// not where its result would say, unenlarged or missing; a cancelled job
// returns what it found.
Result<ExtractionResult> extract_keyframes(const AppHandle& app, const ExtractionRequest& request);

}  // namespace pixmora
