/*
 * Resolves /proc/self/exe to the program's path, or nothing when the link cannot be read.
 */
#include "platform/linux/running_executable.h"

#include <system_error>

namespace pixmora::shell {

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace pixmora::shell
