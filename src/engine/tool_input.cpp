/*
 * Makes a relative video path absolute against the current folder, or prefixes "./" without one,
 * so the tool reads no protocol prefix.
 */
#include "engine/tool_input.h"

#include <filesystem>
#include <system_error>

namespace pixmora {

std::string tool_input_path(const std::string& video_path) {
  namespace fs = std::filesystem;
  if (video_path.empty() || video_path.starts_with('/')) return video_path;
  std::error_code error;
  const fs::path here = fs::current_path(error);
  if (error) return "./" + video_path;
  return (here / video_path).string();
}

}  // namespace pixmora
