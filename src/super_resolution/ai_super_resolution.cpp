#include "super_resolution/ai_super_resolution.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <climits>
#include <memory>

namespace pixmora::super_resolution {
namespace {

struct SwsContextFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using Resampler = std::unique_ptr<SwsContext, SwsContextFree>;

// Full chroma on input and output keeps swscale from subsampling colour on
// any internal path; accurate rounding keeps a flat colour exactly flat.
constexpr int kResampleFlags = SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
constexpr double kLanczosWindow = 3.0;

Resampler make_resampler(uint32_t width, uint32_t height, uint32_t target_width, uint32_t target_height) {
  Resampler context(sws_alloc_context());
  if (!context) return nullptr;
  SwsContext* c = context.get();
  const bool configured = av_opt_set_int(c, "srcw", width, 0) >= 0 && av_opt_set_int(c, "srch", height, 0) >= 0 &&
                          av_opt_set_int(c, "dstw", target_width, 0) >= 0 &&
                          av_opt_set_int(c, "dsth", target_height, 0) >= 0 &&
                          av_opt_set_int(c, "src_format", AV_PIX_FMT_RGB24, 0) >= 0 &&
                          av_opt_set_int(c, "dst_format", AV_PIX_FMT_RGB24, 0) >= 0 &&
                          av_opt_set_int(c, "sws_flags", kResampleFlags, 0) >= 0 &&
                          av_opt_set_double(c, "param0", kLanczosWindow, 0) >= 0 &&
                          av_opt_set_int(c, "threads", 1, 0) >= 0;
  if (!configured || sws_init_context(c, nullptr, nullptr) < 0) return nullptr;
  return context;
}

// swscale takes strides and sizes as int.
bool fits_resampler(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width * 3 <= INT_MAX && height <= INT_MAX;
}

}  // namespace

imaging::RgbImage AISuperResolution::fallback_upscale(const imaging::RgbImage& image, uint32_t factor) {
  const uint64_t target_width = uint64_t{image.width} * factor;
  const uint64_t target_height = uint64_t{image.height} * factor;
  if (!fits_resampler(image.width, image.height) || !fits_resampler(target_width, target_height) ||
      image.pixels.size() < uint64_t{image.width} * image.height * 3) {
    return {};
  }
  Resampler resampler = make_resampler(image.width, image.height, uint32_t(target_width), uint32_t(target_height));
  if (!resampler) return {};

  imaging::RgbImage enlarged{uint32_t(target_width), uint32_t(target_height),
                             std::vector<uint8_t>(target_width * target_height * 3)};
  const uint8_t* source[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
  const int source_stride[4] = {int(image.width * 3), 0, 0, 0};
  uint8_t* target[4] = {enlarged.pixels.data(), nullptr, nullptr, nullptr};
  const int target_stride[4] = {int(target_width * 3), 0, 0, 0};
  if (sws_scale(resampler.get(), source, source_stride, 0, int(image.height), target, target_stride) !=
      int(target_height)) {
    return {};
  }
  return enlarged;
}

}  // namespace pixmora::super_resolution
