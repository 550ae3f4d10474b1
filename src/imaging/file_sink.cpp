/*
 * Implements FileSink. create() opens a randomly named hidden file beside the target; write()
 * gathers bytes in an 8192-byte buffer; finish() flushes, closes and renames the file over the
 * target; the destructor unlinks any temporary file still named. error_ keeps the first errno, and
 * once it is set, later writes do nothing.
 */
#include "imaging/file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace pixmora::imaging {
namespace {

namespace fs = std::filesystem;

// Only a name collision (EEXIST) uses up an attempt; any other error ends create() at once.
constexpr int kNameAttempts = 64;

std::string temporary_name() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device entropy;
  // sizeof counts the terminating NUL, so 37 - 2 = 35 is the last letter index.
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string name = ".pixmora-";
  for (int i = 0; i < 12; ++i) name += kLetters[pick(entropy)];
  return name + ".part";
}

}  // namespace

Outcome<FileSink, int> FileSink::create(const fs::path& target) {
  const fs::path folder = target.parent_path();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    fs::path temporary = folder / temporary_name();
    // O_EXCL makes an existing name fail with EEXIST instead of opening a file that is already
    // there.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return FileSink(system::FileDescriptor(fd), std::move(temporary), target);
    if (errno != EEXIST) return fail(errno);
  }
  // All 64 random names were taken.
  return fail(EEXIST);
}

FileSink::FileSink(system::FileDescriptor fd, fs::path temporary, fs::path target)
    : fd_(std::move(fd)),
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(kCapacity)),
      temporary_(std::move(temporary)),
      target_(std::move(target)) {}

// temporary_ is swapped for an empty path, so the moved-from object's destructor unlinks nothing.
// Its fd_ is moved out too.
FileSink::FileSink(FileSink&& other) noexcept
    : fd_(std::move(other.fd_)),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)),
      error_(other.error_),
      temporary_(std::exchange(other.temporary_, {})),
      target_(std::move(other.target_)) {}

FileSink::~FileSink() {
  // The descriptor is closed before the name is removed.
  fd_.reset();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool FileSink::write(const uint8_t* data, size_t size) {
  if (error_ != 0 || !fd_) return false;
  // For example, with 8000 bytes buffered and 500 more arriving, the 8000 are written first and
  // the 500 are then buffered. Buffered bytes always reach the file before a direct block, which
  // keeps the order.
  if (used_ + size > kCapacity && !flush_buffer()) return false;
  if (size >= kCapacity) return write_all(data, size);
  std::memcpy(buffer_.get() + used_, data, size);
  used_ += size;
  return true;
}

bool FileSink::finish() {
  // fd_ is empty after finish() or after a move, so calling finish() again only repeats the
  // earlier result.
  if (!fd_) return error_ == 0;
  // The last buffered bytes reach the file only here, and some file systems
  // report a failed write only when the file is closed (after EINTR the
  // descriptor is closed all the same).
  if (flush_buffer() && ::close(fd_.release()) != 0 && errno != EINTR) fail_with(errno);
  // When the flush failed, the descriptor is still held and is closed here, with no error check.
  fd_.reset();
  // rename() replaces an existing target in one step. It is skipped after any failure, so the
  // target is left untouched.
  if (error_ == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) fail_with(errno);
  if (error_ != 0) ::unlink(temporary_.c_str());
  // The name is cleared after either outcome: after a rename it no longer exists, and after a
  // failure it is already removed, so the destructor has nothing to do.
  temporary_.clear();
  return error_ == 0;
}

bool FileSink::flush_buffer() {
  // used_ is reset even when the write fails, so pending bytes are never retried.
  const size_t pending = std::exchange(used_, 0);
  return error_ == 0 && write_all(buffer_.get(), pending);
}

// Loops because write() may accept fewer bytes than asked. A call interrupted by a signal is
// retried.
bool FileSink::write_all(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_.get(), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_with(errno);
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void FileSink::fail_with(int error_number) {
  // Keeps the first errno; later failures do not overwrite it.
  if (error_ == 0) error_ = error_number;
}

}  // namespace pixmora::imaging
