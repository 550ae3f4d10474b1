#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "imaging/codecs.h"
#include "imaging/pixel_buffer.h"

// libpng reports errors by longjmp. The functions that call setjmp below
// hold no object with a destructor, and nothing they own changes between
// setjmp and a jump back to it.
namespace pixmora::imaging::detail {
namespace {

struct PngErrors {
  std::string text;
};

[[noreturn]] void record_error(png_structp png, png_const_charp message) {
  static_cast<PngErrors*>(png_get_error_ptr(png))->text = message;
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

void write_to_sink(png_structp png, png_bytep data, png_size_t size) {
  if (!static_cast<FileSink*>(png_get_io_ptr(png))->write(data, size)) png_error(png, "write failed");
}

void flush_nothing(png_structp) {}

bool run_write(png_structp png, png_infop info, png_bytepp rows, uint32_t width, uint32_t height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  // Fast deflate with adaptive row filtering; note that PNG_NO_FILTERS
  // would mean "the library's choice", not "none".
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

struct ReadCursor {
  std::span<const uint8_t> data;
  size_t offset = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t size) {
  auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
  if (cursor->data.size() - cursor->offset < size) png_error(png, "Read Error: file truncated");
  std::memcpy(out, cursor->data.data() + cursor->offset, size);
  cursor->offset += size;
}

// A read struct with its info over bytes in memory, destroyed with it. It
// stays where it was made: libpng holds the addresses of its members.
class PngReading {
 public:
  explicit PngReading(std::span<const uint8_t> data) : cursor_{data} {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, record_error, ignore_warning);
    if (!png_) return;
    info_ = png_create_info_struct(png_);
    png_set_read_fn(png_, &cursor_, read_from_memory);
  }
  PngReading(const PngReading&) = delete;
  PngReading& operator=(const PngReading&) = delete;
  ~PngReading() { png_destroy_read_struct(&png_, &info_, nullptr); }

  bool ready() const { return png_ && info_; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  ImageSize size() const { return {png_get_image_width(png_, info_), png_get_image_height(png_, info_)}; }
  std::string error_text() const { return errors_.text.empty() ? "libpng: out of memory" : errors_.text; }

 private:
  PngErrors errors_;
  ReadCursor cursor_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Reads the chunks up to the image data: the IHDR chunk and what follows it.
bool run_read_info(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// Reads the header and sets the transforms that give 8-bit RGB from any PNG.
bool run_read_header(png_structp png, png_infop info) {
  if (!run_read_info(png, info)) return false;
  // Armed again: the jump buffer still names the frame of run_read_info.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool run_read_rows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

std::vector<png_bytep> row_pointers(uint8_t* pixels, uint32_t width, uint32_t height) {
  std::vector<png_bytep> rows(height);
  for (uint32_t y = 0; y < height; ++y) rows[y] = pixels + size_t(y) * width * 3;
  return rows;
}

}  // namespace

Status encode_png(FileSink& sink, const uint8_t* rgb, uint32_t width, uint32_t height) {
  PngErrors errors;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, record_error, ignore_warning);
  if (!png) return fail("libpng: out of memory");
  png_infop info = png_create_info_struct(png);
  // libpng only reads the pixels; the row pointers are not const for history.
  std::vector<png_bytep> rows = row_pointers(const_cast<uint8_t*>(rgb), width, height);
  png_set_write_fn(png, &sink, write_to_sink, flush_nothing);
  const bool ok = info && run_write(png, info, rows.data(), width, height);
  png_destroy_write_struct(&png, &info);
  if (ok) return succeeded();
  if (sink.error() != 0) return fail(sink_error_text(sink));
  return fail(errors.text.empty() ? "libpng: out of memory" : errors.text);
}

Result<RgbImage> decode_png(std::span<const uint8_t> data) {
  PngReading reading(data);
  if (!reading.ready() || !run_read_header(reading.png(), reading.info())) return fail(reading.error_text());
  const auto [width, height] = reading.size();
  if (png_get_rowbytes(reading.png(), reading.info()) != size_t(width) * 3) {
    return fail("libpng: unexpected row layout");
  }
  RgbImage image{width, height, PixelBuffer(size_t(width) * height * 3)};
  std::vector<png_bytep> rows = row_pointers(image.pixels.data(), width, height);
  if (!run_read_rows(reading.png(), reading.info(), rows.data())) return fail(reading.error_text());
  return image;
}

Result<ImageSize> png_header_size(std::span<const uint8_t> head) {
  PngReading reading(head);
  if (!reading.ready() || !run_read_info(reading.png(), reading.info())) return fail(reading.error_text());
  return reading.size();
}

}  // namespace pixmora::imaging::detail
