/*
 * Allocates page-aligned pixel memory with kReadSlack bytes beyond the requested size, using
 * aligned operator new, and frees it through Release with the matching aligned delete.
 * try_allocate() reports failure as an empty buffer, while the constructors throw. Copies allocate
 * and copy the bytes; moves hand over the pointer and leave size 0.
 */
#include "imaging/pixel_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <new>

namespace pixmora::imaging {

void prefer_huge_pages([[maybe_unused]] void* data, [[maybe_unused]] size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  // first is rounded up and end rounded down to a 2 MiB boundary. For example, data at 0x1000 with
  // a size of 5 MiB gives 0x200000 to 0x400000, one huge page. A range holding no whole huge page
  // makes no call, and the result of madvise is ignored.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

void PixelBuffer::Release::operator()(uint8_t* bytes) const {
  ::operator delete(bytes, std::align_val_t{kAlignment});
}

PixelBuffer PixelBuffer::try_allocate(size_t size) noexcept {
  // Size 0 allocates nothing, so empty() always means there is no storage.
  if (size == 0) return {};
  // Keeps size + kReadSlack from wrapping.
  if (size > SIZE_MAX - kReadSlack) return {};
  const size_t capacity = size + kReadSlack;
  auto* bytes = static_cast<uint8_t*>(::operator new(capacity, std::align_val_t{kAlignment}, std::nothrow));
  if (!bytes) return {};
  prefer_huge_pages(bytes, capacity);
  // size_ is the requested size; the slack is outside size(), iteration and comparison.
  return PixelBuffer(std::unique_ptr<uint8_t[], Release>(bytes), size);
}

PixelBuffer::PixelBuffer(size_t size, uint8_t value) {
  if (size == 0) return;
  *this = try_allocate(size);
  // An empty result after a non-zero request means the allocation failed.
  if (empty()) throw std::bad_alloc();
  std::memset(data(), value, size);
}

PixelBuffer::PixelBuffer(const PixelBuffer& other) {
  if (other.empty()) return;
  *this = try_allocate(other.size());
  if (empty()) throw std::bad_alloc();
  // Copies only the used bytes; the slack of the new buffer is left unset.
  std::memcpy(data(), other.data(), other.size());
}

PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other) {
  // The copy is built first, so if it throws, *this is left unchanged.
  if (this != &other) *this = PixelBuffer(other);
  return *this;
}

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
  bytes_ = std::move(other.bytes_);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

// ranges::equal compares sizes first and then bytes, so two empty buffers are equal.
bool operator==(const PixelBuffer& a, const PixelBuffer& b) { return std::ranges::equal(a, b); }

}  // namespace pixmora::imaging
