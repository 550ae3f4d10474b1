/*
 * Writes and reads WebP for the codec layer. encode_webp sets up a lossless configuration, imports
 * packed RGB into a WebPPicture and streams the encoder's output straight into a FileSink through
 * a writer callback. decode_webp reads the size from the header first, then decodes into a buffer
 * of exactly width*height*3 bytes. webp_header_size needs only a prefix of the file.
 */
#include <webp/decode.h>
#include <webp/encode.h>

#include <memory>

#include "imaging/codecs.h"
#include "imaging/pixel_buffer.h"

namespace pixmora::imaging::detail {
namespace {

// libwebp reports encoder failures as codes only; these are its own
// descriptions of them.
const char* encoding_error_text(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "WebP: out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "WebP: bitstream out of memory";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "WebP: null parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "WebP: invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "WebP: bad picture dimension";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "WebP: partition 0 overflow";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "WebP: partition overflow";
    case VP8_ENC_ERROR_BAD_WRITE: return "WebP: bad write";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "WebP: file too big";
    case VP8_ENC_ERROR_USER_ABORT: return "WebP: user abort";
    default: return "WebP: encoding failed";
  }
}

// Returning 0 makes WebPEncode stop and fail. The sink keeps its own error, which encode_webp
// checks first.
int write_to_sink(const uint8_t* data, size_t size, const WebPPicture* picture) {
  return static_cast<FileSink*>(picture->custom_ptr)->write(data, size) ? 1 : 0;
}

struct PictureFree {
  void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};

constexpr const char* kUndecodable = "WebP: the data could not be decoded";

}  // namespace

Status encode_webp(FileSink& sink, const uint8_t* rgb, uint32_t width, uint32_t height) {
  WebPConfig config;
  // Preset 0 is lossless with method 0 and quality 0: the library's default
  // method is 6-8 times slower for a few percent of size.
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 0)) {
    // A failed configuration is reported under the invalid-configuration text.
    return fail(encoding_error_text(VP8_ENC_ERROR_INVALID_CONFIGURATION));
  }
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return fail(encoding_error_text(VP8_ENC_ERROR_INVALID_CONFIGURATION));
  // Zero or oversized dimensions are rejected before any pixel memory is taken.
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION || width == 0 || height == 0) {
    return fail(encoding_error_text(VP8_ENC_ERROR_BAD_DIMENSION));
  }
  picture.use_argb = 1;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  // The struct itself lives on the stack. The deleter frees only the pixel memory the library
  // attaches to it, on every return from here on.
  std::unique_ptr<WebPPicture, PictureFree> owned(&picture);
  // The rows are packed: the stride is three bytes per pixel.
  if (!WebPPictureImportRGB(&picture, rgb, static_cast<int>(width * 3))) {
    return fail(encoding_error_text(picture.error_code));
  }
  picture.writer = write_to_sink;
  picture.custom_ptr = &sink;
  if (!WebPEncode(&config, &picture)) {
    // A failed sink write is reported with the sink's system error text rather than the encoder's
    // code.
    if (sink.error() != 0) return fail(sink_error_text(sink));
    return fail(encoding_error_text(picture.error_code));
  }
  return succeeded();
}

Result<RgbImage> decode_webp(std::span<const uint8_t> data) {
  const Result<ImageSize> size = webp_header_size(data);
  if (!size) return fail(size.error());
  // The decoder writes into this buffer and fails if it is smaller than height rows of width*3
  // bytes.
  RgbImage image{size->width, size->height, PixelBuffer(size_t(size->width) * size->height * 3)};
  if (!WebPDecodeRGBInto(data.data(), data.size(), image.pixels.data(), image.pixels.size(),
                         static_cast<int>(size->width * 3))) {
    return fail(kUndecodable);
  }
  return image;
}

Result<ImageSize> webp_header_size(std::span<const uint8_t> head) {
  // The size stands in the headers of the first chunks: a prefix of the
  // file will do.
  int width = 0, height = 0;
  // This fails on data that is not WebP, or when too little of the file was given.
  if (!WebPGetInfo(head.data(), head.size(), &width, &height)) return fail(kUndecodable);
  return ImageSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

}  // namespace pixmora::imaging::detail
