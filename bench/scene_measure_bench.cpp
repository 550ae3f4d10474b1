// Cost per frame of the histogram and the cut decision at 1080p, against
// the 66.7 ms between two frames of the 15 fps stream.
//
// usage: pixmora_bench_scene_measure [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/scene_measure.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
  constexpr uint32_t kWidth = 1920, kHeight = 1080;
  // Two noisy pictures of different tone, alternated every 20 frames, so the
  // decision meets cuts, pending candidates and their flash tests as well.
  std::mt19937 random(7);
  std::vector<std::vector<uint8_t>> pictures(2, std::vector<uint8_t>(size_t(kWidth) * kHeight * 3));
  for (size_t p = 0; p < pictures.size(); ++p) {
    for (auto& byte : pictures[p]) byte = uint8_t(random() % 128 + 128 * p);
  }

  pixmora::SceneHistory history;
  const pixmora::CutSettings settings{0.35f, 15};
  uint64_t last_key = 0;
  int cuts = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int n = 1; n <= frames; ++n) {
    const auto& frame = pictures[(n / 20) % 2];
    const pixmora::CutDecision d = pixmora::is_scene_cut(
        history, pixmora::compute_downscaled_hist(frame, kWidth, kHeight), uint64_t(n), last_key, settings);
    if (d.earlier == pixmora::CutDecision::Pending::confirmed) last_key = uint64_t(n - 1), ++cuts;
    if (d.current == pixmora::CutDecision::Current::cut) last_key = uint64_t(n), ++cuts;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double per_frame_ms = seconds * 1000.0 / frames;
  std::printf("hist+decision %.3f ms per 1080p frame (%.2f%% of the 66.7 ms frame interval; %d frames, %d cuts)\n",
              per_frame_ms, per_frame_ms / (1000.0 / 15.0) * 100.0, frames, cuts);
  return 0;
}
