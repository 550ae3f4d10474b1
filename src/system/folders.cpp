#include "system/folders.h"

#include <sys/stat.h>

#include <cerrno>

namespace pixmora::system {
namespace {

// One level: 0 when the folder is there afterwards, else the error number.
int create_one_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return 0;
  const int error = errno;
  struct stat info {};
  if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  return error;
}

}  // namespace

std::error_code create_folder_tree(const std::filesystem::path& folder) {
  int error = create_one_folder(folder);
  // Parents are made only when the folder's own creation shows one missing,
  // so that any other failure is reported as the system gave it.
  const std::filesystem::path parent = folder.parent_path();
  if (error == ENOENT && !parent.empty() && parent != folder) {
    if (const std::error_code parent_error = create_folder_tree(parent)) return parent_error;
    error = create_one_folder(folder);
  }
  return {error, std::generic_category()};
}

}  // namespace pixmora::system
