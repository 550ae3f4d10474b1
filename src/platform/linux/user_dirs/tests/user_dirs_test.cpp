/*
 * These tests run user_videos_dir against a temporary HOME and XDG_CONFIG_HOME, which
 * ScopedVariable sets for each test and restores afterwards. videos_dir_now makes GLib reread the
 * user-dirs file before every check, so one test can rewrite the file and look again. The cases
 * cover: parsing user-dirs.dirs, falling back to ~/.config, taking home from the user database
 * when HOME is unset or empty, and finding no folder at all for a user the database lacks.
 */
#include "platform/linux/user_dirs/user_dirs.h"

#include <glib.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/testing/video_fixture.h"

namespace pixmora::platform {
namespace {

using std::filesystem::path;
using testing::TempDir;

// Sets an environment variable for the life of the object (none: unset).
class ScopedVariable {
 public:
  // Remembers the earlier value, or its absence, so that the destructor can put it back. Copying
  // is deleted so that the restore happens only once. `name_` keeps the pointer, so `name` must
  // outlive the object.
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    set(value);
  }
  ~ScopedVariable() { set(previous_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

  void set(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// The Videos folder as a fresh process would find it: GLib keeps what it
// read of the user-dirs file until told to read it again.
std::optional<path> videos_dir_now() {
  g_reload_user_special_dirs_cache();
  return user_videos_dir();
}

// A home folder and a separate configuration folder of the test's own.
class UserDirsTest : public ::testing::Test {
 protected:
  // The file is overwritten on each call, so each case sees only its own text.
  void write_user_dirs(const std::string& text) const { std::ofstream(config_ / "user-dirs.dirs") << text; }

  TempDir home_;
  TempDir config_;
  // Members are initialised in declaration order, so both folders exist before the variables point
  // at them. They are destroyed in reverse order, so the environment is restored before the
  // TempDir members go.
  ScopedVariable home_variable_{"HOME", home_.path().string()};
  ScopedVariable config_variable_{"XDG_CONFIG_HOME", config_.path().string()};
};

TEST_F(UserDirsTest, WithoutUserDirsFileVideosIsInsideHome) { EXPECT_EQ(videos_dir_now(), home_.path() / "Videos"); }

TEST_F(UserDirsTest, ReadsVideosFolderFromUserDirsFile) {
  struct Case {
    const char* file;
    // Joining an absolute path replaces the home, so "/srv/media/clips" is compared as it stands.
    std::string expected;  // relative to home unless absolute
  };
  const Case cases[] = {
      {"XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", "Filme"},
      {"# XDG_VIDEOS_DIR=\"$HOME/Commented\"\n"
       "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
       "\n"
       "  XDG_VIDEOS_DIR = \"$HOME/Mes Vidéos\"  \n",
       "Mes Vidéos"},
      {"XDG_VIDEOS_DIR=\"/srv/media/clips/\"\n", "/srv/media/clips"},
      {"XDG_VIDEOS_DIR=\"$HOME/First\"\nXDG_VIDEOS_DIR=\"$HOME/Second\"\n", "Second"},
      // Lines that are not valid settings leave an earlier one standing.
      {"XDG_VIDEOS_DIR=\"$HOME/Kept\"\nXDG_VIDEOS_DIR=\"Relative\"\nXDG_VIDEOS_DIR=\"$HOME/Open\n", "Kept"},
      // The home folder itself means "no such folder": the default applies.
      {"XDG_VIDEOS_DIR=\"$HOME\"\n", "Videos"},
      {"XDG_VIDEOS_DIR=\"$HOME/\"\n", "Videos"},
      {"XDG_VIDEOS_DIRS=\"$HOME/Other\"\nXDG_VIDEOS_DIR:\"$HOME/Other\"\n", "Videos"},
      {"XDG_VIDEOS_DIR=$HOME/Unquoted\n", "Videos"},
  };
  for (const Case& c : cases) {
    write_user_dirs(c.file);
    EXPECT_EQ(videos_dir_now(), home_.path() / c.expected) << c.file;
  }
}

TEST_F(UserDirsTest, UserDirsFileDefaultsToConfigInsideHome) {
  std::filesystem::create_directories(home_ / ".config");
  std::ofstream(home_ / ".config" / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
  // Unset, empty and relative XDG_CONFIG_HOME are all expected to fall back to home/.config.
  for (const std::optional<std::string>& config_home : {std::optional<std::string>(), std::optional<std::string>(""),
                                                       std::optional<std::string>("relative/config")}) {
    config_variable_.set(config_home);
    EXPECT_EQ(videos_dir_now(), home_.path() / "Filme") << config_home.value_or("(unset)");
  }
}

TEST_F(UserDirsTest, HomeFallsBackToUserDatabase) {
  // When HOME is unset or empty, the home comes from the user database record for the real uid.
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  ASSERT_NE(user->pw_dir, nullptr);
  const path recorded_home = user->pw_dir;
  for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    home_variable_.set(home);
    EXPECT_EQ(videos_dir_now(), recorded_home / "Videos") << home.value_or("(unset)");
  }
  // With HOME unset, "$HOME" in the file must resolve to the recorded home.
  home_variable_.set(std::nullopt);
  write_user_dirs("XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
  EXPECT_EQ(videos_dir_now(), recorded_home / "Filme");
}

TEST_F(UserDirsTest, NoHomeAtAllMeansNoVideosFolder) {
  // Only root can setuid to a uid the user database has no entry for.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to become a user the database does not know";
  uid_t unknown = 54321;
  while (::getpwuid(unknown) != nullptr) ++unknown;
  write_user_dirs("XDG_VIDEOS_DIR=\"/srv/media/clips\"\n");
  home_variable_.set(std::nullopt);
  // The child takes the new uid so that the test process keeps its own. Its exit code reports the
  // result: 0 means no folder, 1 means one was found, 2 means setuid failed. _exit skips the exit
  // handlers of the forked copy.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setuid(unknown) != 0) ::_exit(2);
    ::_exit(videos_dir_now() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a Videos folder was found; 2: the user could not be changed";
}

}  // namespace
}  // namespace pixmora::platform
