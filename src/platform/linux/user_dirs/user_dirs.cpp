#include "platform/linux/user_dirs/user_dirs.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace pixmora::platform {
namespace {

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

// `path` without the slashes at its end, so that "/home/u/" is "/home/u".
std::filesystem::path without_trailing_slashes(std::filesystem::path path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::optional<std::filesystem::path> user_home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path(home);
  auto recorded = database_home_dir();
  if (!recorded || recorded->empty()) return std::nullopt;
  return std::filesystem::path(*recorded);
}

}  // namespace

std::optional<std::filesystem::path> user_videos_dir() {
  const auto home = user_home_dir();
  if (!home) return std::nullopt;
  if (const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS)) {
    const auto folder = without_trailing_slashes(configured);
    // Set to the home folder itself, the setting means that the user keeps
    // no such folder of its own.
    if (folder != without_trailing_slashes(*home)) return folder;
  }
  return *home / "Videos";
}

}  // namespace pixmora::platform
