#include "engine/probe.h"

#include <algorithm>
#include <cerrno>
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

// The video stream the tool decodes when no stream is named, and its
// frame size once turned upright. The tool takes the stream with the most
// pixels, a stream marked "(default)" counting 5,000,000 more and a cover
// picture ("(attached pic)") counting 1; of equals, the first. Only each
// stream's own line and the lines under it up to the next stream line
// count, so that a title, a file name or another stream cannot decide.
class DecodedVideoStream {
 public:
  void read(std::string_view line) {
    const std::string_view trimmed = trim_white_space(line);
    if (is_stream_line(trimmed)) {
      in_video_stream_ = is_video_stream_line(trimmed);
      if (in_video_stream_) streams_.push_back(Stream::of(trimmed));
    } else if (in_video_stream_ && !streams_.back().quarter_turn) {
      streams_.back().quarter_turn = read_quarter_turn(trimmed);
    }
  }

  // Absent when there is no video stream or the decoded one states no
  // acceptable size.
  std::optional<std::pair<uint32_t, uint32_t>> frame_size() const {
    // max_element keeps the first of equal scores, as the tool does.
    const auto decoded = std::max_element(streams_.begin(), streams_.end(),
                                          [](const Stream& a, const Stream& b) { return a.score < b.score; });
    if (decoded == streams_.end() || !decoded->size || !decoded->size->acceptable) return std::nullopt;
    const auto [width, height, acceptable] = *decoded->size;
    if (decoded->quarter_turn.value_or(false)) return std::pair{height, width};
    return std::pair{width, height};
  }

 private:
  struct Stream {
    static Stream of(std::string_view line) {
      Stream stream{read_resolution(line), 0, std::nullopt};
      if (line.find(" (attached pic)") != std::string_view::npos) {
        stream.score = 1;
      } else {
        if (stream.size) stream.score = uint64_t{stream.size->width} * stream.size->height;
        if (line.find(" (default)") != std::string_view::npos) stream.score += 5'000'000;
      }
      return stream;
    }
    std::optional<StatedSize> size;
    uint64_t score;
    std::optional<bool> quarter_turn;
  };

  std::vector<Stream> streams_;
  bool in_video_stream_ = false;  // the lines read belong to streams_.back()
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
  DecodedVideoStream video;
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

Result<VideoInfo> probe_via_ffmpeg(const std::filesystem::path& tool, const std::string& video_path,
                                   std::chrono::milliseconds time_limit) {
  auto run = system::run_within(tool, {"-i", video_path, "-hide_banner"}, time_limit);
  if (!run && run.error() == ETIMEDOUT) return fail(get_lang_msg("probe_timeout", "zh"));
  if (!run) return fail(get_lang_msg("ffmpeg_run_failed", "zh") + ": " + system::os_error_text(run.error()));
  auto info = parse_probe_output(run->stderr_bytes, video_path);
  if (info) info->path = video_path;
  return info;
}

}  // namespace pixmora
