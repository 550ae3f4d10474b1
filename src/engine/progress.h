#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/app_handle.h"
#include "engine/records.h"

namespace pixmora {

inline constexpr const char* kProgressEvent = "extraction-progress";

// Sends `progress` as the payload of "extraction-progress". Never fails from
// the caller's view. Any thread.
void emit_progress(const AppHandle& app, const ExtractionProgress& progress);

// A path as the page is shown it: invalid UTF-8 replaced and every "\\?\"
// removed.
std::string display_path(const std::filesystem::path& path);

// The path as text with invalid UTF-8 replaced, nothing removed.
std::string path_text(const std::filesystem::path& path);

// The video's name: the file stem of the path's last component ("clip.mp4"
// gives "clip", ".mp4" stays ".mp4"), or "unknown" when there is no last
// component or the stem is not valid UTF-8 or names no new folder of its own
// (empty, ".", "..", or holding "/" or NUL: "...mp4" and "..mp4" are
// "unknown"). The output folder is named after it.
std::string video_name_from_path(std::string_view video_path);

}  // namespace pixmora
