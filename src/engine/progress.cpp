#include "engine/progress.h"

#include "system/utf8.h"

namespace pixmora {

void emit_progress(const AppHandle& app, const ExtractionProgress& progress) {
  try {
    app.emit(kProgressEvent, to_json(progress));
  } catch (...) {
    // A progress event that cannot be made or delivered is dropped: the job
    // must not stop for it.
  }
}

std::string path_text(const std::filesystem::path& path) { return system::lossy_utf8(path.native()); }

std::string display_path(const std::filesystem::path& path) {
  const std::string text = path_text(path);
  constexpr std::string_view kVerbatimPrefix = "\\\\?\\";
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at; (at = text.find(kVerbatimPrefix, from)) != std::string::npos; from = at + kVerbatimPrefix.size()) {
    out.append(text, from, at - from);
  }
  out.append(text, from);
  return out;
}

std::string video_name_from_path(std::string_view video_path) {
  // Trailing separators and "." components name no component of their own.
  std::string_view rest = video_path;
  for (;;) {
    while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
    if (rest == ".") rest = {};
    if (rest.size() >= 2 && rest.ends_with("/.")) {
      rest.remove_suffix(1);
      continue;
    }
    break;
  }
  const size_t slash = rest.rfind('/');
  const std::string component(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
  std::string stem = component;
  const size_t dot = component.rfind('.');
  if (dot != std::string::npos && dot != 0) stem = component.substr(0, dot);
  // The output folder is named after the stem, so it must name one new
  // entry: "." and ".." would be the chosen folder or its parent, and the
  // system cuts a name at a NUL ("..\0x" would be the parent as well).
  const bool names_a_child_folder = !stem.empty() && stem != "." && stem != ".." &&
                                    stem.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
  if (!names_a_child_folder || system::lossy_utf8(stem) != stem) return "unknown";
  return stem;
}

}  // namespace pixmora
