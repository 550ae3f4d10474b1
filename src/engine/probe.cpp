#include "engine/probe.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/messages.h"
#include "engine/text_rules.h"
#include "system/child_process.h"
#include "system/os_error.h"
#include "system/utf8.h"

namespace pixmora {
namespace {

constexpr std::string_view kDurationMark = "Duration:";

void read_duration(std::string_view line, double& duration) {
  const size_t mark = line.find(kDurationMark);
  if (mark == std::string_view::npos) return;
  std::string_view value = line.substr(mark + kDurationMark.size());
  value = value.substr(0, value.find(kDurationMark));
  value = trim_white_space(value);
  value = value.substr(0, value.find(','));

  std::vector<std::string_view> parts;
  for (size_t from = 0;;) {
    const size_t colon = value.find(':', from);
    parts.push_back(value.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  if (parts.size() != 3) return;
  const double hours = parse_f64(parts[0]).value_or(0.0);
  const double minutes = parse_f64(parts[1]).value_or(0.0);
  const double seconds = parse_f64(parts[2]).value_or(0.0);
  duration = hours * 3600.0 + minutes * 60.0 + seconds;
}

// A size side: its numeric characters as an ASCII decimal number; 0 when
// there are none, one is not ASCII, or the value leaves 32 bits.
uint32_t read_size_side(std::string_view side) {
  uint64_t value = 0;
  bool any = false;
  for (size_t i = 0; i < side.size();) {
    const char32_t c = next_code_point(side, i);
    if (!is_numeric_code_point(c)) continue;
    if (c > 0x7F) return 0;
    any = true;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  return any ? static_cast<uint32_t>(value) : 0;
}

bool plausible_side(uint32_t side) { return side > 10 && side < 10000; }

// The stream lines of the tool's input listing, "Stream #0:0(und): Video: …".
bool is_stream_line(std::string_view trimmed) { return trimmed.starts_with("Stream #"); }
bool is_video_stream_line(std::string_view trimmed) {
  return is_stream_line(trimmed) && trimmed.find(": Video:") != std::string_view::npos;
}

void read_resolution(std::string_view line, uint32_t& width, uint32_t& height) {
  size_t from = 0;
  while (from <= line.size()) {
    const size_t cut = line.find_first_of(" ,()[", from);
    const size_t end = cut == std::string_view::npos ? line.size() : cut;
    const std::string_view token = trim_white_space(line.substr(from, end - from));
    from = end + 1;
    const size_t x = token.find('x');
    if (token.empty() || x == std::string_view::npos) continue;
    const uint32_t w = read_size_side(token.substr(0, x));
    const uint32_t h = read_size_side(token.substr(x + 1));
    if (plausible_side(w) && plausible_side(h)) {
      width = w;
      height = h;
    }
  }
}

void read_frame_rate(std::string_view line, double& fps) {
  const size_t mark = line.find(" fps");
  if (mark == std::string_view::npos) return;
  const std::string_view before = line.substr(0, mark);
  const size_t space = before.rfind(' ');
  if (space == std::string_view::npos) return;
  if (const auto value = parse_f64(trim_white_space(before.substr(space)))) fps = *value;
}

// The tool streams rotated videos upright, so a quarter turn in the stream's
// display matrix swaps the sides of the frames it delivers. Absent when the
// line is not a display matrix of side data.
std::optional<bool> read_quarter_turn(std::string_view trimmed) {
  constexpr std::string_view kMark = "displaymatrix: rotation of ";
  if (!trimmed.starts_with(kMark)) return std::nullopt;
  std::string_view value = trimmed.substr(kMark.size());
  value = value.substr(0, value.find(' '));
  const auto degrees = parse_f64(value);
  if (!degrees || !std::isfinite(*degrees)) return false;
  const double turns = std::round(*degrees / 90.0);
  return std::abs(*degrees - 90.0 * turns) < 0.5 && std::fmod(std::abs(turns), 2.0) == 1.0;
}

// The size and rotation of the first video stream: only that stream's own
// line and the lines under it up to the next stream line count, so that a
// title, a file name or another stream cannot decide them.
class FirstVideoStream {
 public:
  void read(std::string_view line) {
    const std::string_view trimmed = trim_white_space(line);
    if (state_ == State::inside && is_stream_line(trimmed)) state_ = State::after;
    if (state_ == State::before && is_video_stream_line(trimmed)) {
      state_ = State::inside;
      read_resolution(line, width_, height_);
    } else if (state_ == State::inside && !quarter_turn_) {
      quarter_turn_ = read_quarter_turn(trimmed);
    }
  }

  // The size of its frames once turned upright, or absent when its line
  // held no acceptable size.
  std::optional<std::pair<uint32_t, uint32_t>> frame_size() const {
    if (width_ == 0 || height_ == 0) return std::nullopt;
    if (quarter_turn_.value_or(false)) return std::pair{height_, width_};
    return std::pair{width_, height_};
  }

 private:
  enum class State { before, inside, after };
  State state_ = State::before;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::optional<bool> quarter_turn_;
};

// The tool quotes the video path verbatim, in its input header ("from
// '<path>':") and in the line saying why it cannot open it ("<path>: …").
// A Linux name may hold line feeds; those inside an echo are made spaces so
// that the name cannot forge lines of its own, a stream line among them.
std::string with_echoed_path_on_one_line(std::string_view diagnostics, std::string_view video_path) {
  std::string text(diagnostics);
  if (video_path.find('\n') == std::string_view::npos) return text;
  std::string flattened(video_path);
  std::replace(flattened.begin(), flattened.end(), '\n', ' ');
  for (size_t at = 0; (at = text.find(video_path, at)) != std::string::npos; at += video_path.size()) {
    const std::string_view after = std::string_view(text).substr(at + video_path.size());
    if (after.starts_with("':") || after.starts_with(": ")) text.replace(at, video_path.size(), flattened);
  }
  return text;
}

}  // namespace

Result<VideoInfo> parse_probe_output(std::string_view diagnostics, std::string_view video_path) {
  const std::string text = system::lossy_utf8(with_echoed_path_on_one_line(diagnostics, video_path));
  VideoInfo info;
  info.fps = 30.0;
  FirstVideoStream video;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    read_duration(line, info.duration);
    video.read(line);
    read_frame_rate(line, info.fps);
  }
  const auto size = video.frame_size();
  if (!size) return fail(get_lang_msg("parse_video_failed", "zh"));
  std::tie(info.width, info.height) = *size;
  info.frame_count = saturating_u64(info.fps * info.duration);
  return info;
}

Result<VideoInfo> probe_via_ffmpeg(const std::filesystem::path& tool, const std::string& video_path) {
  auto run = system::run_to_completion(tool, {"-i", video_path, "-hide_banner"});
  if (!run) return fail(get_lang_msg("ffmpeg_run_failed", "zh") + ": " + system::os_error_text(run.error()));
  auto info = parse_probe_output(run->stderr_bytes, video_path);
  if (info) info->path = video_path;
  return info;
}

}  // namespace pixmora
