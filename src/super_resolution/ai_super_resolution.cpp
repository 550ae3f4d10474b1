#include "super_resolution/ai_super_resolution.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <span>
#include <thread>

#include "imaging/pixel_buffer.h"
#include "runtime/task_set.h"
#include "runtime/worker_pool.h"

namespace pixmora::super_resolution {
namespace {

struct SwsContextFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using Resampler = std::unique_ptr<SwsContext, SwsContextFree>;

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// Full chroma on input and output keeps swscale from subsampling colour on
// any internal path; accurate rounding keeps a flat colour exactly flat.
constexpr int kResampleFlags = SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
constexpr double kLanczosWindow = 3.0;

Resampler make_resampler(const AVFrame& from, const AVFrame& to) {
  Resampler context(sws_alloc_context());
  if (!context) return nullptr;
  SwsContext* c = context.get();
  const bool configured = av_opt_set_int(c, "srcw", from.width, 0) >= 0 &&
                          av_opt_set_int(c, "srch", from.height, 0) >= 0 &&
                          av_opt_set_int(c, "dstw", to.width, 0) >= 0 && av_opt_set_int(c, "dsth", to.height, 0) >= 0 &&
                          av_opt_set_int(c, "src_format", from.format, 0) >= 0 &&
                          av_opt_set_int(c, "dst_format", to.format, 0) >= 0 &&
                          av_opt_set_int(c, "sws_flags", kResampleFlags, 0) >= 0 &&
                          av_opt_set_double(c, "param0", kLanczosWindow, 0) >= 0;
  if (!configured || sws_init_context(c, nullptr, nullptr) < 0) return nullptr;
  return context;
}

void leave_to_owner(void*, uint8_t*) {}

// A frame over packed RGB pixels that the caller owns and keeps alive while
// the frame is in use. The scaler needs them reference-counted, so they are
// wrapped in a buffer that frees nothing. The pixels of a source frame are
// only read, though the frame's interface is not const.
Frame packed_frame_over(std::span<const uint8_t> pixels, uint32_t width, uint32_t height) {
  Frame frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->width = int(width);
  frame->height = int(height);
  frame->format = AV_PIX_FMT_RGB24;
  uint8_t* data = const_cast<uint8_t*>(pixels.data());
  frame->buf[0] = av_buffer_create(data, pixels.size(), leave_to_owner, nullptr, 0);
  if (!frame->buf[0]) return nullptr;
  frame->data[0] = data;
  frame->linesize[0] = int(width * 3);
  return frame;
}

// Rows of the planar copy are padded to this and begin on it (the planes
// begin on a page): the scaler's vector code writes whole blocks, which
// must stay within a row's own bytes because another band's task may be
// writing the next row.
constexpr uint64_t kPlaneRowAlignment = 64;
static_assert(imaging::PixelBuffer::kAlignment % kPlaneRowAlignment == 0);

uint64_t plane_row_bytes(uint64_t width) { return (width + kPlaneRowAlignment - 1) / kPlaneRowAlignment * kPlaneRowAlignment; }

// libswscale addresses rows with int offsets from a picture's first byte.
bool rows_addressable(uint64_t row_bytes, uint64_t height) { return row_bytes <= INT_MAX && height - 1 <= INT_MAX / row_bytes; }

// G, B and R planes over `planes`, which holds 3 × plane_row_bytes × height
// bytes and a pixel buffer's slack after them for reads past the end.
Frame planar_frame_over(uint8_t* planes, uint32_t width, uint32_t height) {
  Frame frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->width = int(width);
  frame->height = int(height);
  frame->format = AV_PIX_FMT_GBRP;
  const size_t row = plane_row_bytes(width);
  frame->buf[0] = av_buffer_create(planes, 3 * row * height, leave_to_owner, nullptr, 0);
  if (!frame->buf[0]) return nullptr;
  for (size_t plane = 0; plane < 3; ++plane) {
    frame->data[plane] = planes + plane * row * height;
    frame->linesize[plane] = int(row);
  }
  return frame;
}

// Rows [first_row, first_row + rows) of `to`, made from the whole of `from`
// by a context of its own. Only those rows of `to` are written, and for a
// conversion without resampling only those rows of `from` are read.
bool convert_rows(const AVFrame& from, const AVFrame& to, int first_row, int rows) {
  const Resampler resampler = make_resampler(from, to);
  if (!resampler) return false;
  SwsContext* c = resampler.get();
  // The target's interface is not const; the frames stay the caller's.
  if (sws_frame_start(c, const_cast<AVFrame*>(&to), &from) < 0) return false;
  const bool made = sws_send_slice(c, 0, unsigned(from.height)) >= 0 &&
                    sws_receive_slice(c, unsigned(first_row), unsigned(rows)) >= 0;
  sws_frame_end(c);
  return made;
}

// Every processor takes one band of target rows: Lanczos3 into the planes,
// then those rows packed into the target. libswscale's own slice threads
// set up their contexts one after the other, about 10 ms each for a 1080p
// frame enlarged by 4, so that eight of them saved nothing; the bands set
// up theirs at the same time, on the blocking pool's threads, which
// outlive the call.
bool enlarge_in_bands(const AVFrame& source, const AVFrame& planes, const AVFrame& target) {
  const int height = target.height;
  const int bands = std::clamp(int(std::thread::hardware_concurrency()), 1, height);
  const int band_rows = (height + bands - 1) / bands;
  std::atomic<bool> failed = false;
  runtime::TaskSet tasks(runtime::blocking_pool());
  for (int first_row = 0; first_row < height; first_row += band_rows) {
    const int rows = std::min(band_rows, height - first_row);
    tasks.spawn([&, first_row, rows] {
      if (!convert_rows(source, planes, first_row, rows) || !convert_rows(planes, target, first_row, rows)) {
        failed = true;
      }
    });
  }
  while (tasks.size() > 0) failed = !tasks.wait_next().normal || failed;
  return !failed;
}

}  // namespace

bool AISuperResolution::can_resample(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0 || width > INT_MAX / 3) return false;
  return rows_addressable(width * 3, height) && rows_addressable(plane_row_bytes(width), height);
}

bool AISuperResolution::can_enlarge(uint32_t width, uint32_t height, uint32_t factor) {
  return can_resample(width, height) && can_resample(uint64_t{width} * factor, uint64_t{height} * factor);
}

imaging::RgbImage AISuperResolution::fallback_upscale(const imaging::RgbImage& image, uint32_t factor) {
  if (!can_enlarge(image.width, image.height, factor) ||
      image.pixels.size() < uint64_t{image.width} * image.height * 3) {
    return {};
  }
  const uint32_t target_width = image.width * factor;
  const uint32_t target_height = image.height * factor;
  // Lanczos3 into planes, then packed again without resampling: with
  // swscale's packed RGB writer the same enlargement takes four to five
  // times as long as the planar writer and the repacking together. Neither
  // is zeroed: the scaler writes every byte of them that it uses. Its reads
  // past the last row of the source stay in the slack of a pixel buffer.
  imaging::PixelBuffer planes =
      imaging::PixelBuffer::try_allocate(3 * plane_row_bytes(target_width) * target_height);
  imaging::RgbImage enlarged{target_width, target_height,
                             imaging::PixelBuffer::try_allocate(size_t{target_width} * target_height * 3)};
  if (planes.empty() || enlarged.pixels.empty()) return {};
  const Frame source = packed_frame_over(image.pixels, image.width, image.height);
  const Frame planar = planar_frame_over(planes.data(), target_width, target_height);
  const Frame target = packed_frame_over(enlarged.pixels, target_width, target_height);
  if (!source || !planar || !target || !enlarge_in_bands(*source, *planar, *target)) return {};
  return enlarged;
}

}  // namespace pixmora::super_resolution
