#include <turbojpeg.h>

#include <climits>
#include <memory>

#include "imaging/codecs.h"
#include "imaging/pixel_buffer.h"

namespace pixmora::imaging::detail {
namespace {

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, HandleCloser>;

struct TjBufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

std::string tj_error(void* handle) { return tjGetErrorStr2(handle); }

// TurboJPEG reads the markers up to the first scan; a prefix of a file
// that ends before it still holds the size once the start-of-frame is in.
Result<ImageSize> read_header(void* handle, std::span<const uint8_t> data) {
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle, data.data(), data.size(), &width, &height, &subsampling, &colorspace) != 0) {
    return fail(tj_error(handle));
  }
  return ImageSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

}  // namespace

Status encode_jpeg(FileSink& sink, const uint8_t* rgb, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > INT_MAX / 3 || height > INT_MAX) {
    return fail("Invalid image dimensions");
  }
  TjHandle handle(tjInitCompress());
  if (!handle) return fail(tj_error(nullptr));
  unsigned char* raw = nullptr;
  unsigned long size = 0;
  // Without ACCURATEDCT the library silently uses its fast, coarser DCT at
  // this quality.
  const int rc = tjCompress2(handle.get(), rgb, static_cast<int>(width), static_cast<int>(width * 3),
                             static_cast<int>(height), TJPF_RGB, &raw, &size, TJSAMP_420, 75,
                             TJFLAG_ACCURATEDCT);
  std::unique_ptr<unsigned char, TjBufferFree> jpeg(raw);
  if (rc != 0) return fail(tj_error(handle.get()));
  if (!sink.write(jpeg.get(), size)) return fail(sink_error_text(sink));
  return succeeded();
}

Result<RgbImage> decode_jpeg(std::span<const uint8_t> data) {
  TjHandle handle(tjInitDecompress());
  if (!handle) return fail(tj_error(nullptr));
  const Result<ImageSize> size = read_header(handle.get(), data);
  if (!size) return fail(size.error());
  const int width = static_cast<int>(size->width), height = static_cast<int>(size->height);
  RgbImage image{size->width, size->height, PixelBuffer(size_t(width) * size_t(height) * 3)};
  if (tjDecompress2(handle.get(), data.data(), data.size(), image.pixels.data(), width, width * 3, height,
                    TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING) {
    // A warning (a slightly damaged stream) still leaves a usable image.
    return fail(tj_error(handle.get()));
  }
  return image;
}

Result<ImageSize> jpeg_header_size(std::span<const uint8_t> head) {
  TjHandle handle(tjInitDecompress());
  if (!handle) return fail(tj_error(nullptr));
  return read_header(handle.get(), head);
}

}  // namespace pixmora::imaging::detail
