#pragma once
// The built-in enlargement used when the super-resolution program cannot
// run: a separable Lanczos3 resampling of 8-bit RGB pixels.
//
// Threads: any thread; calls share nothing, each uses one thread.
#include <cstdint>

#include "imaging/image_codec.h"

namespace pixmora::super_resolution {

class AISuperResolution {
 public:
  // A new image of exactly width × factor by height × factor pixels, each
  // channel resampled with a Lanczos filter of window 3 (pixel centres
  // aligned, edges clamped); `image` is left untouched. Cannot fail: when
  // the enlarged size does not fit 32 bits or the resampler refuses it (or
  // `image` is empty or `factor` is 0), the result is an empty image.
  static imaging::RgbImage fallback_upscale(const imaging::RgbImage& image, uint32_t factor);
};

}  // namespace pixmora::super_resolution
