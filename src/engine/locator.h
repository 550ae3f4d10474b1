#pragma once
#include <filesystem>
#include <string>

#include "engine/app_handle.h"
#include "system/result.h"

namespace pixmora {

// "ffmpeg-" + the build's target triple.
std::string ffmpeg_file_name();

// Finds the video tool: beside the executable, in the resource folder, in
// its "bin", then the first line printed by "which ffmpeg". Blocks while
// "which" runs. Fails with the Chinese "ffmpeg_not_found" text. Any thread.
Result<std::filesystem::path> find_ffmpeg(const AppHandle& app);

}  // namespace pixmora
