#include "imaging/image_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "imaging/codecs.h"
#include "system/file_descriptor.h"

namespace pixmora::imaging {
namespace {

namespace fs = std::filesystem;

// Long enough for the longest end looked at below.
constexpr std::size_t kEdgeLength = 12;

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kPngEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
constexpr std::string_view kJpegStart("\xff\xd8", 2);
constexpr std::string_view kJpegEnd("\xff\xd9", 2);

struct OpenImage {
  ImageFormat format;
  system::FileDescriptor fd;
  uintmax_t size = 0;
};

// A regular file of the format its extension names, opened for reading.
// Non-blocking, so that a FIFO under an image's name cannot hold the caller
// until a writer comes; a regular file reads the same either way.
std::optional<OpenImage> open_image(const fs::path& path, bool follow_link) {
  const std::optional<ImageFormat> format = format_from_path(path);
  if (!format) return std::nullopt;
  system::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW)));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return OpenImage{*format, std::move(fd), uintmax_t(info.st_size)};
}

// Up to `length` bytes from `offset`; fewer at the end of the file or when
// a read fails.
std::vector<uint8_t> read_at(int fd, uintmax_t offset, std::size_t length) {
  std::vector<uint8_t> bytes(length);
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t n = ::pread(fd, bytes.data() + filled, length - filled, off_t(offset + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += std::size_t(n);
  }
  bytes.resize(filled);
  return bytes;
}

std::optional<ImageSize> size_in(ImageFormat format, std::span<const uint8_t> head) {
  const Result<ImageSize> size = [&] {
    switch (format) {
      case ImageFormat::png: return detail::png_header_size(head);
      case ImageFormat::webp: return detail::webp_header_size(head);
      case ImageFormat::jpeg: break;
    }
    return detail::jpeg_header_size(head);
  }();
  if (!size) return std::nullopt;
  return size.value();
}

std::string_view view(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

uint32_t little_endian_u32(std::string_view bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Each format ends in a way that only a finished file does. `head` holds at
// least kEdgeLength bytes, `tail` exactly the last kEdgeLength.
bool ends_whole(ImageFormat format, std::string_view head, std::string_view tail, uintmax_t size) {
  switch (format) {
    case ImageFormat::png:
      return head.starts_with(kPngSignature) && tail.ends_with(kPngEnd);
    case ImageFormat::jpeg:
      return head.starts_with(kJpegStart) && tail.ends_with(kJpegEnd);
    case ImageFormat::webp:
      // The RIFF size counts every byte after its own field, padding included.
      return head.starts_with("RIFF") && head.substr(8, 4) == "WEBP" &&
             uintmax_t{little_endian_u32(head.substr(4, 4))} + 8 == size;
  }
  return false;
}

}  // namespace

std::optional<ImageSize> header_size(const fs::path& path) {
  const std::optional<OpenImage> image = open_image(path, /*follow_link=*/true);
  if (!image) return std::nullopt;
  return size_in(image->format, read_at(image->fd.get(), 0, kHeaderPrefix));
}

bool is_whole_image(const fs::path& path, ImageSize size) {
  const std::optional<OpenImage> image = open_image(path, /*follow_link=*/false);
  if (!image || image->size < kEdgeLength) return false;
  const std::vector<uint8_t> head = read_at(image->fd.get(), 0, kHeaderPrefix);
  const std::vector<uint8_t> tail = read_at(image->fd.get(), image->size - kEdgeLength, kEdgeLength);
  return head.size() >= kEdgeLength && tail.size() == kEdgeLength &&
         ends_whole(image->format, view(head), view(tail), image->size) && size_in(image->format, head) == size;
}

}  // namespace pixmora::imaging
