#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/records.h"
#include "system/result.h"

namespace pixmora {

// Reads duration, resolution and frame rate from the video tool's diagnostic
// text (its standard error for "-i <video> -hide_banner"). `name` stays
// empty; `path` is left to the caller. Fails with the Chinese
// "parse_video_failed" text when no acceptable size is found.
Result<VideoInfo> parse_probe_output(std::string_view diagnostics);

// How long the probe waits for the tool. An input that never answers (a
// FIFO, a stalled network mount) would otherwise hold the calling worker for
// ever, and enough of them starve every later long command.
inline constexpr std::chrono::milliseconds kProbeTimeLimit = std::chrono::seconds(30);

// Runs the tool on `video_path` and parses its output; blocks until the tool
// has exited, at most `time_limit`, after which the tool is killed and
// reaped. Fails with the Chinese texts of "ffmpeg_run_failed" (+ ": " + the
// operating system's error text), "probe_timeout" or "parse_video_failed".
// Any thread.
Result<VideoInfo> probe_via_ffmpeg(const std::filesystem::path& tool, const std::string& video_path,
                                   std::chrono::milliseconds time_limit = kProbeTimeLimit);

}  // namespace pixmora
