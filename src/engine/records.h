#pragma once
// The records that cross to the page, and their JSON forms: compact, keys in
// field order, whole floats with a fraction (1.0), non-finite floats and
// absent values as null, invalid UTF-8 replaced.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pixmora {

struct VideoInfo {
  std::string path;
  std::string name;
  uint64_t frame_count = 0;
  double fps = 0.0;
  double duration = 0.0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct SceneFrame {
  uint32_t scene_index = 0;
  double timestamp = 0.0;
  std::string path;
};

inline constexpr const char* kStatusProcessing = "processing";
inline constexpr const char* kStatusSaving = "saving";

struct ExtractionProgress {
  std::string video_name;
  uint64_t current_frame = 0;
  uint64_t total_frames = 0;
  uint32_t scene_count = 0;
  std::string status;
  std::optional<double> current_timestamp;
  std::optional<std::string> current_frame_path;
};

struct ExtractionResult {
  std::string video_name;
  std::string output_dir;
  std::vector<SceneFrame> frames;
  uint32_t total_scenes = 0;
};

std::string to_json(const VideoInfo& info);
std::string to_json(const SceneFrame& frame);
std::string to_json(const ExtractionProgress& progress);
std::string to_json(const ExtractionResult& result);

}  // namespace pixmora
