#include "imaging/pixel_buffer.h"

#include <sys/mman.h>

namespace pixmora::imaging {

void prefer_huge_pages([[maybe_unused]] void* data, [[maybe_unused]] size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

std::vector<uint8_t> pixel_buffer(size_t size) {
  std::vector<uint8_t> buffer;
  buffer.reserve(size + kReadSlack);
  prefer_huge_pages(buffer.data(), size);
  buffer.resize(size);
  return buffer;
}

}  // namespace pixmora::imaging
