#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/records.h"
#include "system/result.h"

namespace pixmora {

// Reads duration, resolution and frame rate from the video tool's diagnostic
// text (its standard error for "-i <video_path> -hide_banner"). The size is
// that of the video stream the tool decodes when none is named, from that
// stream's own line, its sides swapped by a quarter turn in that stream's
// display matrix; the tool's echoes of `video_path` count as one line
// whatever line feeds the path holds. `name` stays empty; `path` is left to
// the caller. Fails with the Chinese "parse_video_failed" text when that
// stream states no acceptable size.
Result<VideoInfo> parse_probe_output(std::string_view diagnostics, std::string_view video_path = {});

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
