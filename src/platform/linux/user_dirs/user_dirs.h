#pragma once
// The user's standard Videos folder on Linux, as the desktop knows it. No
// toolkit: the shell's application handle and the tests call it directly.
//
// Threads: any thread. Reads the process's environment; GLib reads the
// user-dirs file once per process and keeps what it found (tests that
// change HOME or XDG_CONFIG_HOME call g_reload_user_special_dirs_cache()).
#include <filesystem>
#include <optional>

namespace pixmora::platform {

// The user's Videos folder: XDG_VIDEOS_DIR of the user-dirs file as GLib
// reads it, when that names a folder other than the home folder itself;
// otherwise "Videos" inside the home folder. The home folder is $HOME when
// set and not empty, else the one the user database records; with neither
// there is no Videos folder.
std::optional<std::filesystem::path> user_videos_dir();

}  // namespace pixmora::platform
