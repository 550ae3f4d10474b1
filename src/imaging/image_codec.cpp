/*
 * Maps between ImageFormat, option strings and file extensions, and routes whole-file writes and
 * reads to the per-format codecs. A write creates a FileSink, encodes into it and then finishes
 * it. A read takes the format from the extension, loads the whole file into memory and decodes it.
 * Operating-system errnos become text through os_error_text.
 */
#include "imaging/image_codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "imaging/codecs.h"
#include "system/file_descriptor.h"
#include "system/os_error.h"

namespace pixmora::imaging {
namespace {

// Lowers ASCII A–Z only, so any other bytes must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Starts from the size fstat reports and grows by 64 KiB whenever the vector fills, so the file is
// read to end of file even if it is larger than reported. For example, a 100-byte file fills 100
// bytes, grows to 65636, the next read returns 0, and the vector is trimmed back to 100.
Outcome<std::vector<uint8_t>, int> read_whole_file(const std::filesystem::path& path) {
  system::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(errno);
  // A zero or negative st_size starts the vector empty; the loop then grows it.
  std::vector<uint8_t> bytes(info.st_size > 0 ? size_t(info.st_size) : 0);
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    filled += size_t(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

namespace detail {
std::string sink_error_text(const FileSink& sink) { return system::os_error_text(sink.error()); }
}  // namespace detail

// The match is case-sensitive, so "PNG" gives JPEG.
ImageFormat format_from_option(std::string_view image_format) {
  if (image_format == "png") return ImageFormat::png;
  if (image_format == "webp") return ImageFormat::webp;
  return ImageFormat::jpeg;
}

std::string_view file_extension(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "png";
    case ImageFormat::webp: return "webp";
    case ImageFormat::jpeg: break;
  }
  // JPEG, and any value outside the enum, gives "jpg".
  return "jpg";
}

std::optional<ImageFormat> format_from_path(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension.empty()) return std::nullopt;
  // extension() keeps the leading dot, which is dropped here. For "photo.", the name is empty and
  // matches nothing.
  const std::string_view name = std::string_view(extension).substr(1);
  if (equals_ignoring_ascii_case(name, "png")) return ImageFormat::png;
  if (equals_ignoring_ascii_case(name, "webp")) return ImageFormat::webp;
  if (equals_ignoring_ascii_case(name, "jpg") || equals_ignoring_ascii_case(name, "jpeg")) return ImageFormat::jpeg;
  return std::nullopt;
}

Status write_image_file(const std::filesystem::path& path, ImageFormat format, const uint8_t* rgb,
                        uint32_t width, uint32_t height) {
  auto created = FileSink::create(path);
  if (!created) return fail(system::os_error_text(created.error()));
  FileSink sink = std::move(created).value();
  // JPEG, and any value outside the enum, falls through to the JPEG encoder.
  Status encoded = [&] {
    switch (format) {
      case ImageFormat::png: return detail::encode_png(sink, rgb, width, height);
      case ImageFormat::webp: return detail::encode_webp(sink, rgb, width, height);
      case ImageFormat::jpeg: break;
    }
    return detail::encode_jpeg(sink, rgb, width, height);
  }();
  // Returning before finish() leaves the sink's destructor to remove the temporary file.
  if (!encoded) return encoded;
  // finish() can still fail after a successful encode: on the last buffered bytes, on close, or on
  // rename.
  if (!sink.finish()) return fail(detail::sink_error_text(sink));
  return succeeded();
}

Result<RgbImage> load_image_file(const std::filesystem::path& path) {
  const std::optional<ImageFormat> format = format_from_path(path);
  // An unknown extension fails before the file is opened.
  if (!format) return fail("The image format could not be determined");
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(system::os_error_text(bytes.error()));
  switch (*format) {
    case ImageFormat::png: return detail::decode_png(bytes.value());
    case ImageFormat::webp: return detail::decode_webp(bytes.value());
    case ImageFormat::jpeg: break;
  }
  return detail::decode_jpeg(bytes.value());
}

}  // namespace pixmora::imaging
