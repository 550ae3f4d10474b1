#pragma once
// Memory for the pixels of large pictures.
//
// Threads: any thread.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pixmora::imaging {

// Asks the system to back memory that has not been touched yet with
// transparent huge pages, where it offers them: filling a fresh 100 MB
// buffer (one 1080p frame enlarged by 4) page by page cost 0.3 s of page
// faults on the machines measured, against 0.01 s in 2 MiB pages. Only the
// whole huge pages inside the range are concerned; a refusal is harmless.
void prefer_huge_pages(void* data, size_t size);

// `size` zero bytes, first touched after prefer_huge_pages(), with room for
// kReadSlack more in the allocation: libswscale's vector code reads up to
// 16 bytes past the end of a picture's last row.
inline constexpr size_t kReadSlack = 64;
std::vector<uint8_t> pixel_buffer(size_t size);

}  // namespace pixmora::imaging
