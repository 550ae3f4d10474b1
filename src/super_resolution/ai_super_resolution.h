#pragma once
// The built-in enlargement used when the super-resolution program cannot
// run: a separable Lanczos3 resampling of 8-bit RGB pixels.
//
// Threads: any thread; calls share nothing. One call spreads its rows over
// the runtime's blocking pool, one band per processor, and waits for them.
#include <cstdint>

#include "imaging/image_codec.h"

namespace pixmora::super_resolution {

class AISuperResolution {
 public:
  // A new image of exactly width × factor by height × factor pixels, each
  // channel resampled with a Lanczos filter of window 3 (pixel centres
  // aligned, edges clamped); `image` is left untouched. Cannot fail: when
  // can_enlarge() refuses the sizes, memory for the enlargement cannot be
  // had or the resampler cannot be set up (or `image` holds fewer pixels
  // than its sizes say), the result is an empty image.
  static imaging::RgbImage fallback_upscale(const imaging::RgbImage& image, uint32_t factor);

  // Whether the resampler can make an 8-bit RGB picture of width × height.
  // libswscale addresses the rows of a picture with int offsets from its
  // first byte and does not refuse a picture past them but writes through a
  // wrapped pointer, so the last row must begin at most 2^31 − 1 bytes in:
  // (height − 1) × width × 3 ≤ 2147483647 for the packed picture (a row of
  // width × 3 bytes being an int itself; 40000 × 17896 is made, 40000 ×
  // 17897 crashes), and the same for the planar copy made on the way, whose
  // rows are width rounded up to 64 bytes.
  static bool can_resample(uint64_t width, uint64_t height);
  // Whether both the image and its enlargement by `factor` can be resampled.
  static bool can_enlarge(uint32_t width, uint32_t height, uint32_t factor);
};

}  // namespace pixmora::super_resolution
