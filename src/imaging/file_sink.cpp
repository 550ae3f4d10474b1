#include "imaging/file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pixmora::imaging {

Outcome<FileSink, int> FileSink::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno);
  return FileSink(system::FileDescriptor(fd));
}

FileSink::FileSink(system::FileDescriptor fd)
    : fd_(std::move(fd)), buffer_(std::make_unique_for_overwrite<uint8_t[]>(kCapacity)) {}

FileSink::~FileSink() {
  if (fd_) flush_buffer();
}

bool FileSink::write(const uint8_t* data, size_t size) {
  if (error_ != 0 || !fd_) return false;
  if (used_ + size > kCapacity && !flush_buffer()) return false;
  if (size >= kCapacity) return write_all(data, size);
  std::memcpy(buffer_.get() + used_, data, size);
  used_ += size;
  return true;
}

bool FileSink::finish() {
  if (!fd_) return error_ == 0;
  flush_buffer();
  fd_.reset();
  return error_ == 0;
}

bool FileSink::flush_buffer() {
  const size_t pending = std::exchange(used_, 0);
  return error_ == 0 && write_all(buffer_.get(), pending);
}

bool FileSink::write_all(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_.get(), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace pixmora::imaging
