#pragma once
// Image files: 8-bit RGB pixels to and from PNG, JPEG and WebP files, with
// the one set of encoder settings the application uses everywhere (PNG fast
// deflate with adaptive row filtering, JPEG quality 75, lossless WebP).
//
// Threads: every function may run on any thread; they share nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/pixel_buffer.h"
#include "system/result.h"

namespace pixmora::imaging {

enum class ImageFormat { jpeg, png, webp };

// A picture's size in pixels.
struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// Rows from the top, three bytes per pixel (red, green, blue), no padding.
struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelBuffer pixels;
};

// The page's `imageFormat`: exactly "png" or "webp", anything else JPEG.
ImageFormat format_from_option(std::string_view image_format);
// "png", "webp" or "jpg".
std::string_view file_extension(ImageFormat format);
// The format a file's extension names ("png", "webp", "jpg", "jpeg", in any
// ASCII letter case), if any.
std::optional<ImageFormat> format_from_path(const std::filesystem::path& path);

// Encodes the pixels into a new file that replaces `path` only once it is
// complete (see FileSink: 0666 before the umask, written under a hidden
// temporary name beside it, through an 8192-byte buffer). Fails with the
// image library's error text, or the operating system's error text when
// the file cannot be created, written or put in place; a failed file
// leaves nothing behind and a file already at `path` is left as it was.
Status write_image_file(const std::filesystem::path& path, ImageFormat format, const uint8_t* rgb,
                        uint32_t width, uint32_t height);

// Decodes a file in the format named by its extension (a .png holding JPEG
// data fails) into 8-bit RGB: alpha is dropped, grey becomes RGB, 16-bit
// samples keep their high byte. Fails with the library's error text, or the
// operating system's when the file cannot be read.
Result<RgbImage> load_image_file(const std::filesystem::path& path);

}  // namespace pixmora::imaging
