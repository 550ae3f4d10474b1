#include "platform/linux/local_file.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/content_type.h"
#include "system/file_descriptor.h"

namespace pixmora::shell {

namespace {

constexpr gsize kReadSize = 1 << 20;

bool is_regular_file(const struct stat& info) { return S_ISREG(info.st_mode); }

// The file's first bytes, read without moving its offset; none on a read
// error.
std::optional<std::string> leading_bytes(int fd) {
  std::string head(kSniffLength, '\0');
  std::size_t filled = 0;
  while (filled < head.size()) {
    const ssize_t got = ::pread(fd, head.data() + filled, head.size() - filled, static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  head.resize(filled);
  return head;
}

}  // namespace

std::optional<LocalFile> open_local_file(const std::string& path) {
  // Looked at before opening: opening a FIFO waits for a writer, and opening
  // a device can act on it.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || !is_regular_file(named)) return std::nullopt;
  // Should the name have become something else since, O_NONBLOCK keeps the
  // open from waiting, and the check below refuses it. On a regular file
  // the flag changes nothing.
  system::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!fd || ::fstat(fd.get(), &opened) != 0 || !is_regular_file(opened)) return std::nullopt;
  auto head = leading_bytes(fd.get());
  if (!head) return std::nullopt;
  LocalFile file;
  file.content_type = content_type_for(path, *head);
  // Files of the kernel's own systems report no size but have content.
  file.length = opened.st_size > 0 ? static_cast<gint64>(opened.st_size) : -1;
  // A regular file is not pollable, so GIO reads it on a worker, never on
  // the loop that asks for the data. WebKit asks for small chunks: the
  // buffer turns them into one read on a worker per mebibyte.
  GObjectPtr<GInputStream> unbuffered(g_unix_input_stream_new(fd.release(), /*close_fd=*/TRUE));
  file.stream.reset(g_buffered_input_stream_new_sized(unbuffered.get(), kReadSize));
  return file;
}

}  // namespace pixmora::shell
