#pragma once
// The scene-change measure: a coarse colour histogram per frame, the
// Bhattacharyya coefficient between two of them, and the per-frame cut
// decision with its flash filter.
//
// Threads: the free functions are pure and may run on any thread. One
// SceneHistory belongs to one extraction job and is used by its thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pixmora {

inline constexpr size_t kHistogramBins = 4096;

// 4096 bins; bin r*256 + g*16 + b for the top four bits of each channel.
using Histogram = std::vector<float>;

// Samples every fourth pixel of every fourth row of an RGB24 frame (rows
// from the top, no padding) and returns the fraction of samples per bin.
// A zero side gives all zeros; samples that do not lie wholly inside
// `frame` are skipped, and the rest are normalised by their own count.
Histogram compute_downscaled_hist(std::span<const uint8_t> frame, uint32_t width, uint32_t height);

// The sum of sqrt(a[i]*b[i]) over the shorter length, in 32-bit floats,
// added in index order. 1 for identical normalised histograms, 0 for
// histograms without a bin in common.
float bhattacharyya_coefficient(std::span<const float> a, std::span<const float> b);

// The two thresholds of a scene threshold T, each operation rounded to 32
// bits on its own: a cut needs a coefficient below `cut` (1 - 0.5*T), and a
// flash is a frame whose neighbours lie above `flash` (1 - 0.2f*T).
struct CutThresholds {
  float cut;
  float flash;
};
CutThresholds cut_thresholds(float scene_threshold);

// What one job remembers between frames: the two histograms before the
// current frame, and the frame that passed the cut tests but whose flash
// test waits for the frame after it.
struct SceneHistory {
  std::optional<Histogram> previous;
  std::optional<Histogram> second_previous;
  std::optional<uint64_t> pending_cut;
};

struct CutSettings {
  float scene_threshold = 0.35f;
  uint32_t min_scene_frames = 15;
};

// The verdict on one frame. A pending frame that this frame confirms is a
// key frame that comes before anything this frame starts.
struct CutDecision {
  // The frame that was pending before this one turned out a key frame
  // (`confirmed`) or a flash (`rejected`, logged); both leave it settled.
  enum class Pending { none, confirmed, rejected } earlier = Pending::none;
  // This frame: nothing, a key frame at once (the first frame), or a cut
  // waiting for the next frame's flash test (now `history.pending_cut`).
  enum class Current { none, cut, pending } current = Current::none;
};

// Decides frame `frame_number` (1-based) from its histogram and advances
// the history whatever the verdict. `last_keyframe` is the number of the
// most recent key frame, 0 before the first. A frame is a cut candidate when
// its coefficient with the previous frame is below the cut threshold and at
// least `min_scene_frames` frames lie since the last key frame; the next
// frame then settles it: when that frame is closer than the flash threshold
// to the frame before the candidate, the candidate was a flash.
CutDecision is_scene_cut(SceneHistory& history, Histogram current, uint64_t frame_number, uint64_t last_keyframe,
                         const CutSettings& settings);

}  // namespace pixmora
