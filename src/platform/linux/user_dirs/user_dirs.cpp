#include "platform/linux/user_dirs/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

namespace pixmora::platform {
namespace {

constexpr std::string_view kVideosKey = "XDG_VIDEOS_DIR";
constexpr std::string_view kHomeVariable = "$HOME";

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> database_home_dir() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int error;
  // Some user databases need more room than sysconf suggests.
  while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (size_t{1} << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
  return std::string(found->pw_dir);
}

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The unescaped value of a line `KEY="value"`; none for a comment, another
// key or a line without its closing quote.
std::optional<std::string> quoted_setting(std::string_view line, std::string_view key) {
  line = skip_blanks(line);
  if (!line.starts_with(key)) return std::nullopt;
  line = skip_blanks(line.substr(key.size()));
  if (!line.starts_with('=')) return std::nullopt;
  line = skip_blanks(line.substr(1));
  if (!line.starts_with('"')) return std::nullopt;
  std::string value;
  for (size_t i = 1; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') return value;
    if (c == '\\' && i + 1 < line.size()) c = line[++i];
    value += c;
  }
  return std::nullopt;
}

// A setting's folder: "$HOME" or "$HOME/..." relative to the home folder, or
// an absolute path, without trailing slashes; none for anything else, which
// is not a valid setting.
std::optional<std::string> setting_folder(std::string_view value, std::string_view home) {
  std::string folder;
  if (value.starts_with(kHomeVariable) && (value.size() == kHomeVariable.size() || value[kHomeVariable.size()] == '/')) {
    folder = std::string(home) + std::string(value.substr(kHomeVariable.size()));
  } else if (value.starts_with('/')) {
    folder = value;
  } else {
    return std::nullopt;
  }
  return std::string(without_trailing_slashes(folder));
}

std::filesystem::path user_dirs_file(const UserEnvironment& env, const std::filesystem::path& home) {
  // The base-directory rules ignore a relative or empty XDG_CONFIG_HOME.
  if (env.xdg_config_home && !env.xdg_config_home->empty() && env.xdg_config_home->front() == '/') {
    return std::filesystem::path(*env.xdg_config_home) / "user-dirs.dirs";
  }
  return home / ".config" / "user-dirs.dirs";
}

std::optional<std::filesystem::path> configured_videos_dir(const UserEnvironment& env,
                                                           const std::filesystem::path& home) {
  const std::string_view home_text = without_trailing_slashes(home.native());
  std::ifstream file(user_dirs_file(env, home));
  std::optional<std::string> folder;
  // The last valid line wins, as with the tools that write the file.
  for (std::string line; std::getline(file, line);) {
    if (auto value = quoted_setting(line, kVideosKey)) {
      if (auto valid = setting_folder(*value, home_text)) folder = std::move(valid);
    }
  }
  // A setting naming the home folder itself means the user keeps no such
  // folder of its own.
  if (!folder || *folder == home_text) return std::nullopt;
  return std::filesystem::path(*folder);
}

}  // namespace

UserEnvironment process_user_environment() {
  return {environment_value("HOME"), environment_value("XDG_CONFIG_HOME"), database_home_dir};
}

std::optional<std::filesystem::path> user_home_dir(const UserEnvironment& env) {
  if (env.home && !env.home->empty()) return std::filesystem::path(*env.home);
  if (!env.database_home) return std::nullopt;
  auto recorded = env.database_home();
  if (!recorded || recorded->empty()) return std::nullopt;
  return std::filesystem::path(*recorded);
}

std::optional<std::filesystem::path> user_videos_dir(const UserEnvironment& env) {
  const auto home = user_home_dir(env);
  if (!home) return std::nullopt;
  if (auto configured = configured_videos_dir(env, *home)) return configured;
  return *home / "Videos";
}

std::optional<std::filesystem::path> user_videos_dir() { return user_videos_dir(process_user_environment()); }

}  // namespace pixmora::platform
