#pragma once
// Telling a whole image file from one cut off while it was written, without
// decoding it: each format ends in a way that only a finished file does.
//
// Threads: any thread.
#include <filesystem>

namespace pixmora::imaging {

// Whether `path` holds a file of the format its extension names that was
// written to its end: PNG from its signature to its IEND chunk, JPEG from
// its start-of-image to its end-of-image marker, WebP with as many bytes as
// its RIFF header announces. Reads the first and last bytes only. False for
// anything else: no such file, another extension, a file cut short.
bool ends_like_a_whole_file(const std::filesystem::path& path);

}  // namespace pixmora::imaging
