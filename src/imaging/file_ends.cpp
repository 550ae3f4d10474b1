/*
 * Checks whether an image file on disk was written to its end by reading only its first and last
 * 12 bytes. The format comes from the extension; after checking that the path is a regular file of
 * at least 12 bytes, the head and tail are read into fixed arrays, and whole() compares them,
 * together with the file size, against the ending rule for that format.
 */
#include "imaging/file_ends.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "imaging/image_codec.h"

namespace pixmora::imaging {
namespace {

namespace fs = std::filesystem;

// Long enough for the longest head or tail looked at below.
constexpr std::size_t kEdgeLength = 12;
using Edge = std::array<char, kEdgeLength>;

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kPngEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
constexpr std::string_view kJpegStart("\xff\xd8", 2);
constexpr std::string_view kJpegEnd("\xff\xd9", 2);

std::string_view view(const Edge& edge) { return {edge.data(), edge.size()}; }

// Takes exactly four bytes, the first as the lowest. For example, the bytes 0x10 0x00 0x00 0x00
// give 16. Each caller here passes a four-byte substring of the 12-byte head.
uint32_t little_endian_u32(std::string_view bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

bool whole(ImageFormat format, const Edge& head, const Edge& tail, uintmax_t size) {
  switch (format) {
    case ImageFormat::png:
      return view(head).starts_with(kPngSignature) && view(tail).ends_with(kPngEnd);
    case ImageFormat::jpeg:
      return view(head).starts_with(kJpegStart) && view(tail).ends_with(kJpegEnd);
    // The RIFF size field sits in bytes 4 to 7. A 1000-byte file must announce 992. Widening to
    // uintmax_t keeps the +8 from wrapping when the field holds 0xFFFFFFFF.
    case ImageFormat::webp:
      // The RIFF size counts every byte after its own field, padding included.
      return view(head).starts_with("RIFF") && view(head).substr(8, 4) == "WEBP" &&
             uintmax_t{little_endian_u32(view(head).substr(4, 4))} + 8 == size;
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

}  // namespace

bool ends_like_a_whole_file(const fs::path& path) {
  const std::optional<ImageFormat> format = format_from_path(path);
  std::error_code error;
  if (!format || !fs::is_regular_file(path, error)) return false;
  const uintmax_t size = fs::file_size(path, error);
  // Both the head read and the seek 12 bytes back from the end need at least 12 bytes. A shorter
  // file, or a size that cannot be read, counts as not whole.
  if (error || size < kEdgeLength) return false;
  std::ifstream in(path, std::ios::binary);
  Edge head{}, tail{};
  in.read(head.data(), head.size());
  // For a file of exactly 12 bytes, head and tail hold the same bytes.
  in.seekg(-static_cast<std::streamoff>(tail.size()), std::ios::end);
  in.read(tail.data(), tail.size());
  // If the open, either read, or the seek failed, the stream is false and the contents are not
  // compared.
  return in && whole(*format, head, tail, size);
}

}  // namespace pixmora::imaging
