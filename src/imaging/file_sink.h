#pragma once
// A new file that appears under its name whole or not at all. It is written
// under a hidden temporary name in the target's folder and renamed over the
// target only once every byte has reached it, so a failed write (a full
// disk, a size limit) leaves nothing behind and never truncates a file that
// was already there. Writes go through a fixed 8192-byte buffer, so that
// encoders that hand over a few bytes at a time do not turn into one system
// call each.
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

  // Creates the temporary file beside `target`: "." + a random name +
  // ".part" (hidden, and no image extension, so that nothing takes it for a
  // picture), created exclusively with permission bits 0666 before the
  // umask, as the target would be. Fails with the errno value.
  static Outcome<FileSink, int> create(const std::filesystem::path& target);

  FileSink(FileSink&& other) noexcept;
  FileSink& operator=(FileSink&&) = delete;
  // Removes the temporary file unless finish() has put it in place.
  ~FileSink();

  // Appends bytes; a block at least as large as the buffer goes straight to
  // the file. Returns false once any write has failed (see error()).
  bool write(const uint8_t* data, size_t size);
  // Writes out the buffer, closes the file and renames it over the target.
  // False when that or any earlier write failed; the temporary file is then
  // removed and the target left as it was.
  bool finish();
  // The errno value of the first failure, 0 if none.
  int error() const { return error_; }

 private:
  FileSink(system::FileDescriptor fd, std::filesystem::path temporary, std::filesystem::path target);
  bool flush_buffer();
  bool write_all(const uint8_t* data, size_t size);
  void fail_with(int error_number);

  system::FileDescriptor fd_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t used_ = 0;
  int error_ = 0;
  std::filesystem::path temporary_;  // empty once renamed, removed or moved from
  std::filesystem::path target_;
};

}  // namespace pixmora::imaging
