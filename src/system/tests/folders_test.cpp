/*
 * Tests create_folder_tree. It makes every missing folder on a path with permissions taken from
 * the umask, accepts an existing folder or a symlink to one without touching what it holds, and
 * returns a generic-category error_code carrying the errno of the call that failed.
 */
#include "system/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/testing/video_fixture.h"

namespace pixmora::system {
namespace {

namespace fs = std::filesystem;

using pixmora::testing::TempDir;

TEST(FolderTree, MakesMissingParentsUnderTheFileModeMask) {
  const TempDir root;
  // The umask is process-wide, so it is restored right after the call and before any ASSERT can
  // return early with the test's mask still set.
  const mode_t old_mask = ::umask(027);
  const std::error_code made = create_folder_tree(root / "a" / "b" / "c");
  ::umask(old_mask);
  ASSERT_FALSE(made) << made.message();
  for (const fs::path& folder : {root / "a", root / "a" / "b", root / "a" / "b" / "c"}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
    // 0777 with mask 027 removed gives 0750. Masking with 07777 drops the file-type bits, so only
    // permission, setuid, setgid and sticky bits are compared.
    EXPECT_EQ(info.st_mode & 07777, 0750u) << folder;
  }
}

TEST(FolderTree, ReusesAFolderOrALinkToOneWithWhatItHolds) {
  const TempDir root;
  fs::create_directories(root / "kept");
  std::ofstream(root / "kept" / "file") << "x";
  fs::create_directory_symlink(root / "kept", root / "link");
  // The path root/link/. resolves through the link, so all three paths name the same existing
  // folder.
  for (const fs::path& folder : {root / "kept", root / "link", root / "link" / "."}) {
    EXPECT_FALSE(create_folder_tree(folder)) << folder;
  }
  EXPECT_TRUE(fs::exists(root / "kept" / "file"));
}

TEST(FolderTree, ReportsTheErrorOfTheCallThatFailed) {
  const TempDir root;
  std::ofstream(root / "file") << "x";
  fs::create_symlink(root / "nowhere", root / "dangling");
  // A file or a dangling link at the target itself gives EEXIST. A file where a parent folder is
  // needed gives ENOTDIR, however many levels lie below it.
  const std::pair<fs::path, int> cases[] = {
      {root / "file", EEXIST},
      {root / "dangling", EEXIST},
      {root / "file" / "child", ENOTDIR},
      {root / "file" / "child" / "grandchild", ENOTDIR},
  };
  for (const auto& [folder, error] : cases) {
    const std::error_code failed = create_folder_tree(folder);
    EXPECT_EQ(failed.value(), error) << folder;
    EXPECT_EQ(failed.category(), std::generic_category()) << folder;
  }
}

}  // namespace
}  // namespace pixmora::system
