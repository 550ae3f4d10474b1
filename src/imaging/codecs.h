#pragma once
// One encoder and one decoder per format, behind image_codec.h.
#include <cstdint>
#include <span>

#include "imaging/file_sink.h"
#include "imaging/image_codec.h"
#include "system/result.h"

namespace pixmora::imaging::detail {

// Each encoder writes the whole file into `sink` and fails with the library's
// error text, or the operating system's when the sink failed.
Status encode_jpeg(FileSink& sink, const uint8_t* rgb, uint32_t width, uint32_t height);
Status encode_png(FileSink& sink, const uint8_t* rgb, uint32_t width, uint32_t height);
Status encode_webp(FileSink& sink, const uint8_t* rgb, uint32_t width, uint32_t height);

// Each decoder reads one whole file's bytes into 8-bit RGB.
Result<RgbImage> decode_jpeg(std::span<const uint8_t> data);
Result<RgbImage> decode_png(std::span<const uint8_t> data);
Result<RgbImage> decode_webp(std::span<const uint8_t> data);

// Each reads the size that a file's header names from the file's first
// bytes, as the decoder above reads it, without decoding a pixel: the
// JPEG start-of-frame, the PNG IHDR chunk, the WebP VP8, VP8L or VP8X
// chunk. Fails with the library's error text when the header does not
// parse, also when it does not end within `head`.
Result<ImageSize> jpeg_header_size(std::span<const uint8_t> head);
Result<ImageSize> png_header_size(std::span<const uint8_t> head);
Result<ImageSize> webp_header_size(std::span<const uint8_t> head);

// The text for a sink that failed.
std::string sink_error_text(const FileSink& sink);

}  // namespace pixmora::imaging::detail
