#include "engine/probe.h"

#include <cerrno>
#include <cmath>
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

// Only the video stream's own line may give the size: a file name such as
// clip_1280x720.mp4 on the input line must not decide the frame size.
void read_resolution(std::string_view line, uint32_t& width, uint32_t& height) {
  if (width != 0 || line.find("Video:") == std::string_view::npos) return;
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
// line states no rotation.
std::optional<bool> read_quarter_turn(std::string_view line) {
  constexpr std::string_view kMark = "displaymatrix: rotation of ";
  const size_t mark = line.find(kMark);
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(mark + kMark.size());
  value = value.substr(0, value.find(' '));
  const auto degrees = parse_f64(value);
  if (!degrees || !std::isfinite(*degrees)) return false;
  const double turns = std::round(*degrees / 90.0);
  return std::abs(*degrees - 90.0 * turns) < 0.5 && std::fmod(std::abs(turns), 2.0) == 1.0;
}

}  // namespace

Result<VideoInfo> parse_probe_output(std::string_view diagnostics) {
  const std::string text = system::lossy_utf8(diagnostics);
  VideoInfo info;
  info.fps = 30.0;
  std::optional<bool> quarter_turn;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    read_duration(line, info.duration);
    read_resolution(line, info.width, info.height);
    read_frame_rate(line, info.fps);
    // The first rotation after the size's stream line belongs to that stream.
    if (info.width != 0 && !quarter_turn) quarter_turn = read_quarter_turn(line);
  }
  if (info.width == 0 || info.height == 0) return fail(get_lang_msg("parse_video_failed", "zh"));
  if (quarter_turn.value_or(false)) std::swap(info.width, info.height);
  info.frame_count = saturating_u64(info.fps * info.duration);
  return info;
}

Result<VideoInfo> probe_via_ffmpeg(const std::filesystem::path& tool, const std::string& video_path,
                                   std::chrono::milliseconds time_limit) {
  auto run = system::run_within(tool, {"-i", video_path, "-hide_banner"}, time_limit);
  if (!run && run.error() == ETIMEDOUT) return fail(get_lang_msg("probe_timeout", "zh"));
  if (!run) return fail(get_lang_msg("ffmpeg_run_failed", "zh") + ": " + system::os_error_text(run.error()));
  auto info = parse_probe_output(run->stderr_bytes);
  if (info) info->path = video_path;
  return info;
}

}  // namespace pixmora
