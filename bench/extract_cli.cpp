// Runs one whole extraction the way the application does, with a handle
// that only counts the progress events, so that time and memory can be
// measured from outside (bench/extraction.sh).
//
// usage: pixmora_bench_extract <video> <output base folder> [format] [factor]
#include <sys/resource.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/extraction.h"

namespace {

// Finds the video tool on the search path (no executable or resource
// folder) and drops every event after counting it.
class CountingApp final : public pixmora::AppHandle {
 public:
  void emit(std::string_view, std::string) const override { events_.fetch_add(1, std::memory_order_relaxed); }
  std::optional<std::filesystem::path> executable_path() const override { return std::nullopt; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> videos_dir() const override { return std::nullopt; }
  std::optional<pixmora::ShippedCommand> prepare_shipped(std::string_view) const override { return std::nullopt; }
  pixmora::Result<pixmora::ShippedRun> run_shipped(const pixmora::ShippedCommand&,
                                                   const std::atomic<bool>&) const override {
    return pixmora::fail("no shipped programs here");
  }
  long events() const { return events_.load(); }

 private:
  mutable std::atomic<long> events_{0};
};

// This process's own peak resident memory ("VmHWM"), without the video
// tool's, which /usr/bin/time counts in once the child has been reaped.
std::string own_peak_memory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
  }
  return " unknown";
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t factor = 1;
  if (argc < 3 || argc > 5 ||
      (argc == 5 && std::from_chars(argv[4], argv[4] + std::strlen(argv[4]), factor).ec != std::errc())) {
    std::fprintf(stderr, "usage: %s <video> <output base folder> [jpg|png|webp] [factor]\n", argv[0]);
    return 2;
  }
  CountingApp app;
  const pixmora::ExtractionRequest request{.video_path = argv[1],
                                           .output_base_dir = argv[2],
                                           .scene_threshold = 0.35f,
                                           .min_scene_frames = 15,
                                           .scale_factor = factor,
                                           .image_format = argc >= 4 ? argv[3] : "jpg",
                                           .lang = "en"};
  auto result = pixmora::extract_keyframes(app, request);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "%u scenes, %ld events\n", result->total_scenes, app.events());
  std::fprintf(stderr, "own peak RSS:%s\n", own_peak_memory().c_str());
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  std::fprintf(stderr, "own processor time: user %.2f s, system %.2f s\n", seconds(usage.ru_utime),
               seconds(usage.ru_stime));
  return 0;
}
