/*
 * StagedExecutable stages a replacement program in a hidden file beside the program, then swaps it
 * in. The order is create, then append as often as needed, then replace_executable. Until the swap
 * succeeds, the destructor removes the staged file. Staging in the same folder lets rename replace
 * the program in one step.
 */
#include "platform/updater/executable_swap.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

#include "system/os_error.h"

namespace pixmora::updater {
namespace {

std::string failure(const std::string& what, int error_number) {
  return what + ": " + system::os_error_text(error_number);
}

}  // namespace

Result<StagedExecutable> StagedExecutable::create(const std::filesystem::path& executable) {
  std::filesystem::path folder = executable.parent_path();
  // For example, "/opt/app/pixmora" gives "/opt/app/.pixmora.update-XXXXXX". mkostemp rewrites the
  // six X in `pattern` in place, so `pattern` then holds the real file name.
  std::string pattern = (folder / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail(failure("cannot create the update file in " + folder.string(), errno));
  return StagedExecutable(executable, std::filesystem::path(pattern), system::FileDescriptor(fd));
}

StagedExecutable::StagedExecutable(StagedExecutable&& other) noexcept
    : executable_(std::move(other.executable_)),
      path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      installed_(std::exchange(other.installed_, true)) {}

StagedExecutable::~StagedExecutable() {
  // After a successful rename, `path_` no longer names the staged file, which is why nothing is
  // removed.
  if (!installed_) ::unlink(path_.c_str());
}

Status StagedExecutable::append(std::span<const char> bytes) {
  while (!bytes.empty()) {
    // write may store fewer bytes than asked; the loop resumes after them and retries on EINTR.
    ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(failure("cannot write the update file " + path_.string(), errno));
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return succeeded();
}

Status StagedExecutable::replace_executable() {
  struct stat old_program {};
  if (::stat(executable_.c_str(), &old_program) != 0)
    return fail(failure("cannot read the permissions of " + executable_.string(), errno));
  // The new file takes the old program's permission bits, special bits included, in place of the
  // mode mkostemp gave it.
  if (::fchmod(fd_.get(), old_program.st_mode & 07777) != 0)
    return fail(failure("cannot set the permissions of " + path_.string(), errno));
  // The rename must never expose a file whose bytes are still in flight.
  if (::fsync(fd_.get()) != 0) return fail(failure("cannot flush " + path_.string(), errno));
  if (::rename(path_.c_str(), executable_.c_str()) != 0)
    return fail(failure("cannot replace " + executable_.string(), errno));
  // This is set right after the rename, so the new program is never unlinked, even if the folder
  // flush below fails.
  installed_ = true;
  // Makes the rename itself durable; the new program is in place either way.
  system::FileDescriptor folder(::open(executable_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The result of fsync on the folder is ignored, and the swap counts as succeeded either way.
  if (folder) ::fsync(folder.get());
  return succeeded();
}

}  // namespace pixmora::updater
