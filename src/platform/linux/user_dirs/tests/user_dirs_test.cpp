#include "platform/linux/user_dirs/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "engine/testing/video_fixture.h"

namespace pixmora::platform {
namespace {

using std::filesystem::path;
using testing::TempDir;

// A home folder and a separate configuration folder of the test's own.
class UserDirsTest : public ::testing::Test {
 protected:
  UserEnvironment environment() const { return {home_.path().string(), config_.path().string(), nullptr}; }
  void write_user_dirs(const std::string& text) const { std::ofstream(config_ / "user-dirs.dirs") << text; }

  TempDir home_;
  TempDir config_;
};

TEST_F(UserDirsTest, WithoutUserDirsFileVideosIsInsideHome) {
  EXPECT_EQ(user_videos_dir(environment()), home_.path() / "Videos");
}

TEST_F(UserDirsTest, ReadsVideosFolderFromUserDirsFile) {
  struct Case {
    const char* file;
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
      {"XDG_VIDEOS_DIR=\"$HOME/My \\\"Clips\\\"\"\n", "My \"Clips\""},
      {"XDG_VIDEOS_DIR=\"$HOME/First\"\nXDG_VIDEOS_DIR=\"$HOME/Second\"\n", "Second"},
      // Lines that are not valid settings leave an earlier one standing.
      {"XDG_VIDEOS_DIR=\"$HOME/Kept\"\nXDG_VIDEOS_DIR=\"Relative\"\nXDG_VIDEOS_DIR=\"$HOME/Open\n", "Kept"},
      // The home folder itself means "no such folder": the default applies.
      {"XDG_VIDEOS_DIR=\"$HOME\"\n", "Videos"},
      {"XDG_VIDEOS_DIR=\"$HOME/\"\n", "Videos"},
      {"XDG_VIDEOS_DIR=\"$HOMEWARD/x\"\n", "Videos"},
      {"XDG_VIDEOS_DIRS=\"$HOME/Other\"\nXDG_VIDEOS_DIR:\"$HOME/Other\"\n", "Videos"},
      {"XDG_VIDEOS_DIR=$HOME/Unquoted\n", "Videos"},
  };
  for (const Case& c : cases) {
    write_user_dirs(c.file);
    EXPECT_EQ(user_videos_dir(environment()), home_.path() / c.expected) << c.file;
  }
}

TEST_F(UserDirsTest, UserDirsFileDefaultsToConfigInsideHome) {
  std::filesystem::create_directories(home_ / ".config");
  std::ofstream(home_ / ".config" / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
  for (const std::optional<std::string>& config_home : {std::optional<std::string>(), std::optional<std::string>(""),
                                                       std::optional<std::string>("relative/config")}) {
    UserEnvironment env{home_.path().string(), config_home, nullptr};
    EXPECT_EQ(user_videos_dir(env), home_.path() / "Filme") << config_home.value_or("(unset)");
  }
}

TEST_F(UserDirsTest, HomeFallsBackToUserDatabase) {
  int asked = 0;
  auto database = [&asked]() -> std::optional<std::string> {
    ++asked;
    return "/home/recorded";
  };
  for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    UserEnvironment env{home, config_.path().string(), database};
    EXPECT_EQ(user_videos_dir(env), path("/home/recorded/Videos"));
  }
  EXPECT_EQ(asked, 2);

  UserEnvironment with_home{home_.path().string(), config_.path().string(), database};
  EXPECT_EQ(user_videos_dir(with_home), home_.path() / "Videos");
  EXPECT_EQ(asked, 2) << "the database is asked only without HOME";
}

TEST_F(UserDirsTest, NoHomeAtAllMeansNoVideosFolder) {
  write_user_dirs("XDG_VIDEOS_DIR=\"/srv/media/clips\"\n");
  for (const std::optional<std::string>& recorded : {std::optional<std::string>(), std::optional<std::string>("")}) {
    UserEnvironment env{std::nullopt, config_.path().string(), [&] { return recorded; }};
    EXPECT_EQ(user_videos_dir(env), std::nullopt);
  }
  EXPECT_EQ(user_videos_dir(UserEnvironment{std::nullopt, std::nullopt, nullptr}), std::nullopt);
}

TEST_F(UserDirsTest, ProcessEnvironmentAsksTheRealUserDatabase) {
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  ASSERT_NE(user->pw_dir, nullptr);
  const path recorded_home = user->pw_dir;

  UserEnvironment env = process_user_environment();
  env.home.reset();
  env.xdg_config_home = config_.path().string();
  EXPECT_EQ(user_videos_dir(env), recorded_home / "Videos");

  write_user_dirs("XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
  EXPECT_EQ(user_videos_dir(env), recorded_home / "Filme");
}

}  // namespace
}  // namespace pixmora::platform
