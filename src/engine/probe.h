#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.h"
#include "system/result.h"

namespace pixmora {

// What the video tool says of a video: its listing of the input (standard
// error of "-i <path> -hide_banner") and, when that cannot tell alone, the
// input stream it maps when it opens an output.
//
// The size is that of the video stream the tool decodes when none is named,
// from that stream's own line, its sides swapped by a quarter turn in that
// stream's display matrix. The tool's echoes of the path it was given count
// as one line whatever line feeds the path holds. Any thread.
class ProbeListing {
 public:
  // `diagnostics`: the tool's listing; `echoed_path`: the path it was given.
  explicit ProbeListing(std::string_view diagnostics, std::string echoed_path = {});
  ProbeListing(const ProbeListing&) = delete;
  ProbeListing& operator=(const ProbeListing&) = delete;
  ~ProbeListing();

  // Whether more than one video stream is listed, cover pictures included.
  // Which of them the tool decodes then also depends on which ones sent it
  // packets while it probed the input, which the listing does not show.
  bool needs_mapping() const;

  // Duration, frame rate and frame size; `path` and `name` stay empty. The
  // size is the only video stream's, or, when needs_mapping(), that of the
  // listed video stream that `mapping` names: the tool's diagnostics when
  // it opened an output for the same input, whose "Stream mapping:" lines
  // name the input stream of each output stream. Fails with the Chinese
  // "parse_video_failed" text when that stream is a cover picture
  // ("attached pic") or states no acceptable size, or when `mapping` names
  // no listed video stream.
  Result<VideoInfo> video_info(std::string_view mapping = {}) const;

 private:
  struct VideoStream;

  std::string echoed_path_;
  VideoInfo info_;  // duration and frame rate
  std::vector<VideoStream> video_streams_;
};

// The tool's arguments that make it open an output for `input_path` and
// name the input stream it maps to it, without decoding a frame. Copied
// metadata and chapters are left out of the output, so that only the input
// listing, which comes before the mapping, can hold a forged mapping line.
std::vector<std::string> stream_mapping_arguments(const std::string& input_path);

// How long each run of the probe waits for the tool. An input that never
// answers (a FIFO, a stalled network mount) would otherwise hold the
// calling worker for ever, and enough of them starve every later long
// command.
inline constexpr std::chrono::milliseconds kProbeTimeLimit = std::chrono::seconds(30);

// Runs the tool on `video_path` (made absolute, see tool_input_path) and
// reads its listing; when the listing needs_mapping(), runs it once more
// with stream_mapping_arguments(). Blocks until the tool has exited, each
// run at most `time_limit`, after which the tool is killed and reaped.
// `path` is `video_path` unchanged. Fails with the Chinese texts of
// "ffmpeg_run_failed" (+ ": " + the operating system's error text),
// "probe_timeout" or "parse_video_failed". Any thread.
Result<VideoInfo> probe_via_ffmpeg(const std::filesystem::path& tool, const std::string& video_path,
                                   std::chrono::milliseconds time_limit = kProbeTimeLimit);

}  // namespace pixmora
