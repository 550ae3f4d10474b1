#pragma once
// Memory for the pixels of large pictures: video frames, decoded key
// frames and enlargements.
//
// Threads: any thread; a PixelBuffer is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pixmora::imaging {

// Asks the system to back memory that has not been touched yet with
// transparent huge pages, where it offers them: filling a fresh 100 MB
// buffer (one 1080p frame enlarged by 4) page by page cost 0.3 s of page
// faults on the machines measured, against 0.01 s in 2 MiB pages. Only the
// whole huge pages inside the range are concerned; a refusal is harmless.
void prefer_huge_pages(void* data, size_t size);

// A byte array that begins on a page and has room for kReadSlack more
// bytes after its end; copies are deep, as a vector's are.
//
// The page: on some AMD EPYC machines the kernel's copies out of a pipe
// into memory that did not begin on a cache line took a fifth longer (a
// reader of the frame stream: 3.70 s at 16 bytes past a line against
// 3.06 s on one; other machines show no difference), and a page costs no
// more than a line. The slack:
// libswscale's vector code reads up to 16 bytes past the end of a
// picture's last row. The memory is first touched after
// prefer_huge_pages().
class PixelBuffer {
 public:
  static constexpr size_t kAlignment = 4096;
  static constexpr size_t kReadSlack = 64;

  PixelBuffer() = default;
  // `size` bytes of `value`. Throws std::bad_alloc when memory cannot be had.
  explicit PixelBuffer(size_t size, uint8_t value = 0);
  // `size` bytes of unspecified value, for a picture whose every byte is
  // written before one is read; empty when memory cannot be had.
  static PixelBuffer try_allocate(size_t size) noexcept;

  PixelBuffer(const PixelBuffer& other);
  PixelBuffer& operator=(const PixelBuffer& other);
  PixelBuffer(PixelBuffer&& other) noexcept;
  PixelBuffer& operator=(PixelBuffer&& other) noexcept;
  ~PixelBuffer() = default;

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  uint8_t operator[](size_t i) const { return bytes_[i]; }

  friend bool operator==(const PixelBuffer& a, const PixelBuffer& b);

 private:
  struct Release {
    void operator()(uint8_t* bytes) const;
  };
  PixelBuffer(std::unique_ptr<uint8_t[], Release> bytes, size_t size) : bytes_(std::move(bytes)), size_(size) {}

  std::unique_ptr<uint8_t[], Release> bytes_;
  size_t size_ = 0;
};

}  // namespace pixmora::imaging
