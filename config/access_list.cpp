#include "config/access_list.h"

#include <fnmatch.h>

#include <utility>

namespace pixmora::config {
namespace {

// Glob matching in which "*" also crosses "/": "$HOME/**" then admits the
// whole tree below the folder, and "https://*" every address of the scheme.
// A text with a NUL byte never matches: the C matcher would see only its
// first part, and so would the system call that later uses it.
bool glob_matches(const std::string& pattern, const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

// A folder's path as literal text inside a glob pattern.
std::string glob_escaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string without_trailing_separator(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

const std::optional<std::filesystem::path>* base_dir(std::string_view variable,
                                                     const BaseDirs& dirs) {
  if (variable == "$APPDATA") return &dirs.app_data;
  if (variable == "$DOWNLOAD") return &dirs.download;
  if (variable == "$DOCUMENT") return &dirs.document;
  if (variable == "$HOME") return &dirs.home;
  return nullptr;
}

// The pattern with its leading base-folder variable replaced; nothing when
// the variable is unknown or its folder is not known.
std::optional<std::string> expanded_pattern(const std::string& pattern, const BaseDirs& dirs) {
  if (!pattern.starts_with('$')) return pattern;
  const std::size_t end = pattern.find('/');
  const auto* dir = base_dir(std::string_view(pattern).substr(0, end), dirs);
  if (dir == nullptr || !dir->has_value() || !(*dir)->is_absolute()) return std::nullopt;
  const std::string folder = without_trailing_separator((*dir)->lexically_normal().string());
  return glob_escaped(folder) + (end == std::string::npos ? "" : pattern.substr(end));
}

}  // namespace

AccessList::AccessList(Commands allowed, std::vector<std::string> fs_allow,
                       std::vector<std::string> opener_allow)
    : allowed_(std::move(allowed)),
      fs_allow_(std::move(fs_allow)),
      opener_allow_(std::move(opener_allow)) {}

bool AccessList::allows(std::string_view command, std::string_view window_label) const {
  const auto found = allowed_.find(command);
  if (found == allowed_.end()) return false;
  const std::string label(window_label);
  for (const Grant& grant : found->second)
    for (const std::string& pattern : grant.windows)
      if (glob_matches(pattern, label)) return true;
  return false;
}

bool AccessList::fs_scope_allows(const std::filesystem::path& path, const BaseDirs& dirs) const {
  if (!path.is_absolute()) return false;
  const std::string normal = without_trailing_separator(path.lexically_normal().string());
  for (const std::string& pattern : fs_allow_) {
    const auto expanded = expanded_pattern(pattern, dirs);
    if (expanded && glob_matches(*expanded, normal)) return true;
  }
  return false;
}

bool AccessList::opener_allows(std::string_view url) const {
  const std::string text(url);
  for (const std::string& pattern : opener_allow_)
    if (glob_matches(pattern, text)) return true;
  return false;
}

}  // namespace pixmora::config
