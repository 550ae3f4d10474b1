#pragma once
// A file written through a fixed 8192-byte buffer, so that encoders that
// hand over a few bytes at a time do not turn into one system call each.
//
// Threads: one FileSink is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "system/file_descriptor.h"
#include "system/result.h"

namespace pixmora::imaging {

class FileSink {
 public:
  static constexpr size_t kCapacity = 8192;

  // Creates or truncates `path` with permission bits 0666 before the umask.
  // Fails with the errno value.
  static Outcome<FileSink, int> create(const std::filesystem::path& path);

  FileSink(FileSink&&) noexcept = default;
  FileSink& operator=(FileSink&&) noexcept = default;
  // Writes out what is still buffered (a failure then is lost: call
  // finish() to learn of it) and closes the file.
  ~FileSink();

  // Appends bytes; a block at least as large as the buffer goes straight to
  // the file. Returns false once any write has failed (see error()).
  bool write(const uint8_t* data, size_t size);
  // Writes out the buffer and closes the file; false when that or any
  // earlier write failed.
  bool finish();
  // The errno value of the first failed write, 0 if none.
  int error() const { return error_; }

 private:
  explicit FileSink(system::FileDescriptor fd);
  bool flush_buffer();
  bool write_all(const uint8_t* data, size_t size);

  system::FileDescriptor fd_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t used_ = 0;
  int error_ = 0;
};

}  // namespace pixmora::imaging
