#pragma once
// The user's standard Videos folder on Linux, as the XDG user-dirs
// convention defines it. No toolkit: the shell's application handle and the
// tests call it directly.
//
// Threads: any thread. The environment is read through `UserEnvironment`, so
// the lookup itself touches no process state but the file it reads.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pixmora::platform {

// Where the lookup takes its inputs from; tests give their own.
struct UserEnvironment {
  std::optional<std::string> home;             // $HOME
  std::optional<std::string> xdg_config_home;  // $XDG_CONFIG_HOME
  // The current user's home folder as the user database records it; asked
  // only when `home` is unset or empty.
  std::function<std::optional<std::string>()> database_home;
};

// The process's own environment and the user database (getpwuid_r).
UserEnvironment process_user_environment();

// The home folder: `home` when set and not empty, else the database's when
// not empty; none otherwise.
std::optional<std::filesystem::path> user_home_dir(const UserEnvironment& env);

// The user's Videos folder: XDG_VIDEOS_DIR from the user-dirs file
// ($XDG_CONFIG_HOME/user-dirs.dirs when that is an absolute path, else
// ~/.config/user-dirs.dirs) with "$HOME" expanded, when the file sets it to
// anything but the home folder itself; otherwise "Videos" inside the home
// folder. None when there is no home folder at all. A missing or unreadable
// file counts as no setting.
std::optional<std::filesystem::path> user_videos_dir(const UserEnvironment& env);
std::optional<std::filesystem::path> user_videos_dir();

}  // namespace pixmora::platform
