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

Outcome<RegularFile, int> open_regular_file(const std::string& path) {
  // Looked at before opening: opening a FIFO waits for a writer, and opening
  // a device can act on it.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return fail(errno);
  if (!is_regular_file(named)) return fail(kNotARegularFile);
  // Should the name have become something else since, O_NONBLOCK keeps the
  // open from waiting, and the check below refuses it. On a regular file
  // the flag changes nothing.
  RegularFile file{system::FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))};
  if (!file.fd || ::fstat(file.fd.get(), &file.status) != 0) return fail(errno);
  if (!is_regular_file(file.status)) return fail(kNotARegularFile);
  return file;
}

std::optional<LocalFile> open_local_file(const std::string& path) {
  auto opened = open_regular_file(path);
  if (!opened) return std::nullopt;
  const int fd = opened->fd.get();
  auto head = leading_bytes(fd);
  if (!head) return std::nullopt;
  LocalFile file;
  file.content_type = content_type_for(path, *head);
  // Files of the kernel's own systems report no size but have content.
  const off_t size = opened->status.st_size;
  file.length = size > 0 ? static_cast<gint64>(size) : -1;
  // A regular file is not pollable, so GIO reads it on a worker, never on
  // the loop that asks for the data. WebKit asks for small chunks: the
  // buffer turns them into one read on a worker per mebibyte.
  GObjectPtr<GInputStream> unbuffered(g_unix_input_stream_new(opened->fd.release(), /*close_fd=*/TRUE));
  file.stream.reset(g_buffered_input_stream_new_sized(unbuffered.get(), kReadSize));
  return file;
}

}  // namespace pixmora::shell
