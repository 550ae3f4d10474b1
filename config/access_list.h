#pragma once
// The page's access list: which extension commands the window may call, and
// the global scopes that bound file access and address opening. Resolved at
// build time from capabilities/main.json and the manifests in permissions/
// (tools/resolve_access_list.cpp); the program holds only the result.
//
// Only names that begin with "plugin:" go through the list. Every other name
// is an application command, which the list never sees: the shell hands it
// straight to the command table.
//
// Threads: immutable after construction; every member may be called from
// any thread at the same time.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixmora::config {

// One grant of a command: the local page, in a window whose label matches
// one of the glob patterns.
struct Grant {
  std::vector<std::string> windows;
};

// The folders that the file-access scope's variables stand for, as the
// shell resolves them. A folder left empty makes its patterns match nothing.
struct BaseDirs {
  std::optional<std::filesystem::path> app_data;  // $APPDATA
  std::optional<std::filesystem::path> download;  // $DOWNLOAD
  std::optional<std::filesystem::path> document;  // $DOCUMENT
  std::optional<std::filesystem::path> home;      // $HOME
};

class AccessList {
 public:
  // Full command name ("plugin:window|close") to its grants.
  using Commands = std::map<std::string, std::vector<Grant>, std::less<>>;

  AccessList(Commands allowed, std::vector<std::string> fs_allow,
             std::vector<std::string> opener_allow);

  // True when a grant of `command` (the full name as the page sent it,
  // "plugin:" prefix included) matches the calling window's label.
  bool allows(std::string_view command, std::string_view window_label) const;

  // True when `path`, absolute, lies inside one of the file-access allow
  // patterns ("$HOME/**" admits everything below the home folder, not the
  // folder itself). The path is normalised lexically first, so ".." cannot
  // climb out; links are the caller's to resolve. Relative paths never pass.
  bool fs_scope_allows(const std::filesystem::path& path, const BaseDirs& dirs) const;

  // True when `url` matches one of the opener's address patterns.
  bool opener_allows(std::string_view url) const;

  const Commands& allowed_commands() const { return allowed_; }
  const std::vector<std::string>& fs_allow() const { return fs_allow_; }
  const std::vector<std::string>& opener_allow() const { return opener_allow_; }

 private:
  Commands allowed_;
  std::vector<std::string> fs_allow_;      // path patterns, "$VAR/..." or absolute
  std::vector<std::string> opener_allow_;  // address patterns, "https://*"
};

// The list resolved for this application's page (generated at build time).
AccessList resolved_access_list();

}  // namespace pixmora::config
