#include "engine/scene_measure.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/logging.h"

namespace pixmora {

Histogram compute_downscaled_hist(std::span<const uint8_t> frame, uint32_t width, uint32_t height) {
  Histogram bins(kHistogramBins, 0.0f);
  if (width == 0 || height == 0) return bins;
  float samples = 0.0f;
  const uint8_t* const bytes = frame.data();
  const uint64_t length = frame.size();
  // Byte offsets wrap in 32 bits, as the measure defines them; for every
  // size the probe accepts they never do.
  const uint32_t row_step = width * 12u;
  uint32_t row_start = 0;
  // 64-bit counters: a 32-bit one would wrap before reaching a side close
  // to 2^32 and never end.
  for (uint64_t y = 0; y < height; y += 4, row_start += row_step) {
    uint32_t i = row_start;
    for (uint64_t x = 0; x < width; x += 4, i += 12u) {
      if (uint64_t(i) + 2 >= length) continue;
      const unsigned bin = (unsigned(bytes[i] >> 4) << 8) | (unsigned(bytes[i + 1] >> 4) << 4) | (bytes[i + 2] >> 4);
      bins[bin] += 1.0f;
      samples += 1.0f;
    }
  }
  if (samples > 0.0f) {
    for (float& bin : bins) bin /= samples;
  }
  return bins;
}

float bhattacharyya_coefficient(std::span<const float> a, std::span<const float> b) {
  const size_t n = std::min(a.size(), b.size());
  float sum = -0.0f;
  for (size_t i = 0; i < n; ++i) sum += std::sqrt(a[i] * b[i]);
  return sum;
}

CutThresholds cut_thresholds(float scene_threshold) {
  // Built with -ffp-contract=off: each product is rounded before the
  // subtraction, never fused.
  const float half = 0.5f * scene_threshold;
  const float fifth = 0.2f * scene_threshold;
  return {1.0f - half, 1.0f - fifth};
}

namespace {

void advance(SceneHistory& history, Histogram current) {
  history.second_previous = std::move(history.previous);
  history.previous = std::move(current);
}

// Settles the pending candidate with the frame after it: that frame looking
// like the one before the candidate means the candidate was a flash.
CutDecision::Pending settle_pending(SceneHistory& history, const Histogram& current, float flash_threshold) {
  const uint64_t candidate = *history.pending_cut;
  history.pending_cut.reset();
  if (!history.second_previous) return CutDecision::Pending::confirmed;
  const float similarity = bhattacharyya_coefficient(*history.second_previous, current);
  if (!(similarity > flash_threshold)) return CutDecision::Pending::confirmed;
  engine_log().info("⚡ 拦截疑似瞬时干扰/闪光灯 (跳过帧 " + std::to_string(candidate) + ")");
  return CutDecision::Pending::rejected;
}

}  // namespace

CutDecision is_scene_cut(SceneHistory& history, Histogram current, uint64_t frame_number, uint64_t last_keyframe,
                         const CutSettings& settings) {
  CutDecision decision;
  if (!history.previous) {
    decision.current = CutDecision::Current::cut;
    advance(history, std::move(current));
    return decision;
  }
  const CutThresholds thresholds = cut_thresholds(settings.scene_threshold);
  if (history.pending_cut) {
    const uint64_t candidate = *history.pending_cut;
    decision.earlier = settle_pending(history, current, thresholds.flash);
    if (decision.earlier == CutDecision::Pending::rejected) {
      // This frame is the return to the scene the flash interrupted.
      advance(history, std::move(current));
      return decision;
    }
    last_keyframe = candidate;
  }
  const float similarity = bhattacharyya_coefficient(*history.previous, current);
  if (similarity < thresholds.cut && frame_number - last_keyframe >= uint64_t(settings.min_scene_frames)) {
    history.pending_cut = frame_number;
    decision.current = CutDecision::Current::pending;
  }
  advance(history, std::move(current));
  return decision;
}

}  // namespace pixmora
