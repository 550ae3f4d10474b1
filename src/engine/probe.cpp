#include "engine/probe.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "engine/messages.h"
#include "engine/text_rules.h"
#include "engine/tool_input.h"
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

// The size a stream line states: its last token whose sides are both
// plausible (11 to 9999, which keeps one frame's byte count within 32 bits),
// or else its last token of two non-zero sides, marked not acceptable.
// Absent when no token states a size.
struct StatedSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool acceptable = false;
};

std::optional<StatedSize> read_resolution(std::string_view line) {
  std::optional<StatedSize> acceptable, implausible;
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
      acceptable = StatedSize{w, h, true};
    } else if (w != 0 && h != 0) {
      implausible = StatedSize{w, h, false};
    }
  }
  return acceptable ? acceptable : implausible;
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

// "0:1" of "Stream #0:1(und): Video: …" or of "Stream #0:1 -> #0:0 (…)":
// the numbers of the input file and of its stream, by which the tool names
// a stream in its listing and in its mapping alike.
std::optional<std::string_view> stream_id(std::string_view trimmed) {
  constexpr std::string_view kMark = "Stream #";
  if (!trimmed.starts_with(kMark)) return std::nullopt;
  const std::string_view rest = trimmed.substr(kMark.size());
  const auto digits_from = [&rest](size_t from) {
    size_t end = from;
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
    return end - from;
  };
  const size_t file_digits = digits_from(0);
  if (file_digits == 0 || file_digits == rest.size() || rest[file_digits] != ':') return std::nullopt;
  const size_t stream_digits = digits_from(file_digits + 1);
  if (stream_digits == 0) return std::nullopt;
  return rest.substr(0, file_digits + 1 + stream_digits);
}

template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    visit(line);
  }
}

// The input streams of the tool's last "Stream mapping:" section, one per
// output stream in order: the lines under it of the form "Stream #0:1 ->
// #0:0 (…)". The last one, because a forged line can only stand in the
// input listing before it.
std::vector<std::string> mapped_input_streams(std::string_view mapping) {
  std::vector<std::string> inputs;
  bool in_section = false;
  for_each_line(mapping, [&](std::string_view line) {
    if (line == "Stream mapping:") {
      inputs.clear();
      in_section = true;
      return;
    }
    if (!in_section) return;
    const std::string_view trimmed = trim_white_space(line);
    const auto id = stream_id(trimmed);
    if (id && trimmed.find(" -> #") != std::string_view::npos) {
      inputs.emplace_back(*id);
    } else {
      in_section = false;
    }
  });
  return inputs;
}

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

// The tool's standard error for `args`, or the probe's error text.
Result<std::string> tool_diagnostics(const std::filesystem::path& tool, const std::vector<std::string>& args,
                                     std::chrono::milliseconds time_limit) {
  auto run = system::run_within(tool, args, time_limit);
  if (!run && run.error() == ETIMEDOUT) return fail(get_lang_msg("probe_timeout", "zh"));
  if (!run) return fail(get_lang_msg("ffmpeg_run_failed", "zh") + ": " + system::os_error_text(run.error()));
  return std::move(run->stderr_bytes);
}

}  // namespace

// A video stream of the listing: its line's id and size, whether it is a
// cover picture, and the display matrix among the lines under it up to the
// next stream line. Only those lines count, so that a title, a file name
// or another stream cannot decide.
struct ProbeListing::VideoStream {
  std::string id;
  std::optional<StatedSize> size;
  bool cover = false;
  std::optional<bool> quarter_turn;
};

ProbeListing::ProbeListing(std::string_view diagnostics, std::string echoed_path)
    : echoed_path_(std::move(echoed_path)) {
  const std::string text = system::lossy_utf8(with_echoed_path_on_one_line(diagnostics, echoed_path_));
  info_.fps = 30.0;
  bool in_video_stream = false;  // the lines read belong to video_streams_.back()
  for_each_line(text, [&](std::string_view line) {
    read_duration(line, info_.duration);
    const std::string_view trimmed = trim_white_space(line);
    if (is_stream_line(trimmed)) {
      in_video_stream = is_video_stream_line(trimmed);
      if (in_video_stream) {
        video_streams_.push_back({std::string(stream_id(trimmed).value_or("")), read_resolution(trimmed),
                                  trimmed.find(" (attached pic)") != std::string_view::npos, std::nullopt});
      }
    } else if (in_video_stream && !video_streams_.back().quarter_turn) {
      video_streams_.back().quarter_turn = read_quarter_turn(trimmed);
    }
    read_frame_rate(line, info_.fps);
  });
}

ProbeListing::~ProbeListing() = default;

bool ProbeListing::needs_mapping() const { return video_streams_.size() > 1; }

Result<VideoInfo> ProbeListing::video_info(std::string_view mapping) const {
  const VideoStream* decoded = video_streams_.size() == 1 ? &video_streams_.front() : nullptr;
  if (needs_mapping()) {
    const std::string text = system::lossy_utf8(with_echoed_path_on_one_line(mapping, echoed_path_));
    for (const std::string& input : mapped_input_streams(text)) {
      const auto named = [&input](const VideoStream& stream) { return stream.id == input; };
      // A listing never names a stream twice; a forged line might.
      if (std::count_if(video_streams_.begin(), video_streams_.end(), named) != 1) continue;
      decoded = &*std::find_if(video_streams_.begin(), video_streams_.end(), named);
      break;
    }
  }
  if (!decoded || decoded->cover || !decoded->size || !decoded->size->acceptable) {
    return fail(get_lang_msg("parse_video_failed", "zh"));
  }
  VideoInfo info = info_;
  const auto [width, height, acceptable] = *decoded->size;
  const bool turned = decoded->quarter_turn.value_or(false);
  info.width = turned ? height : width;
  info.height = turned ? width : height;
  info.frame_count = saturating_u64(info.fps * info.duration);
  return info;
}

std::vector<std::string> stream_mapping_arguments(const std::string& input_path) {
  return {"-hide_banner", "-nostdin", "-nostats", "-i",  input_path, "-map_metadata", "-1", "-map_chapters", "-1",
          "-an",          "-sn",      "-dn",      "-frames:v", "0", "-f",           "null", "-"};
}

Result<VideoInfo> probe_via_ffmpeg(const std::filesystem::path& tool, const std::string& video_path,
                                   std::chrono::milliseconds time_limit) {
  const std::string input = tool_input_path(video_path);
  auto listed = tool_diagnostics(tool, {"-i", input, "-hide_banner"}, time_limit);
  if (!listed) return fail(listed.error());
  const ProbeListing listing(listed.value(), input);
  std::string mapping;
  if (listing.needs_mapping()) {
    auto mapped = tool_diagnostics(tool, stream_mapping_arguments(input), time_limit);
    if (!mapped) return fail(mapped.error());
    mapping = std::move(mapped).value();
  }
  auto info = listing.video_info(mapping);
  if (info) info->path = video_path;
  return info;
}

}  // namespace pixmora
