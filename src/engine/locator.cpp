/*
 * Finds the ffmpeg executable by trying fixed candidate paths in order and stopping at the first
 * entry that exists. The order is beside the running executable, then the resource folder, then
 * its "bin" subfolder, and finally the first line printed by "which ffmpeg".
 */
#include "engine/locator.h"

#include <sys/stat.h>

#include "engine/messages.h"
#include "engine/text_rules.h"
#include "system/child_process.h"
#include "system/utf8.h"

namespace pixmora {
namespace {

// Any kind of entry counts, links followed; whether it can run is not asked.
bool entry_exists(const std::filesystem::path& path) {
  // stat follows symbolic links, so a dangling link does not count as present.
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::filesystem::path> from_search_path() {
  // "which" is itself found through PATH; a launch failure or a non-zero exit both give no result.
  auto which = system::run_to_completion("which", {"ffmpeg"}, /*search_path=*/true);
  if (!which || !which->status.success()) return std::nullopt;
  const std::string text = system::lossy_utf8(which->stdout_bytes);
  if (text.empty()) return std::nullopt;
  // Only the first printed line is used, with a trailing carriage return and surrounding white
  // space removed.
  std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::filesystem::path(std::string(trim_white_space(line)));
}

}  // namespace

std::string ffmpeg_file_name() { return std::string("ffmpeg-") + PIXMORA_TARGET_TRIPLE; }

Result<std::filesystem::path> find_ffmpeg(const AppHandle& app) {
  const std::string name = ffmpeg_file_name();
  // An executable path with no parent folder skips the first candidate.
  if (const auto executable = app.executable_path(); executable && executable->has_parent_path()) {
    if (auto beside = executable->parent_path() / name; entry_exists(beside)) return beside;
  }
  if (const auto resources = app.resource_dir()) {
    if (auto in_resources = *resources / name; entry_exists(in_resources)) return in_resources;
    if (auto in_bin = *resources / "bin" / name; entry_exists(in_bin)) return in_bin;
  }
  if (auto found = from_search_path()) return *found;
  return fail(get_lang_msg("ffmpeg_not_found", "zh"));
}

}  // namespace pixmora
