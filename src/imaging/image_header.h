#pragma once
// Image files looked at without decoding their pixels: the size their
// header names, and whether they were written to their end. A header read
// costs next to nothing beside a decode.
//
// Threads: any thread.
#include <cstddef>
#include <filesystem>
#include <optional>

#include "imaging/image_codec.h"

namespace pixmora::imaging {

// How much of a file a header read looks at: far more than the headers of
// the files this application writes, and still a fraction of a decode.
inline constexpr std::size_t kHeaderPrefix = 256 * 1024;

// The size that the header of the image file at `path` names, in the format
// its extension names (PNG's IHDR chunk, JPEG's start-of-frame, WebP's VP8,
// VP8L or VP8X chunk), as the image library reads it from the first
// kHeaderPrefix bytes. A link is followed. Absent for anything else: no
// such file, no regular file, another extension, a header that does not
// parse there.
std::optional<ImageSize> header_size(const std::filesystem::path& path);

// Whether `path` is a file of its own (a regular file, not a symbolic link)
// whose header names exactly `size` and which was written to its end: PNG
// from its signature to its IEND chunk, JPEG from its start-of-image to its
// end-of-image marker, WebP with as many bytes as its RIFF header announces.
// Reads its first kHeaderPrefix bytes and its last ones only.
bool is_whole_image(const std::filesystem::path& path, ImageSize size);

}  // namespace pixmora::imaging
