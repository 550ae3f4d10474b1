// Enlarges every key frame of a working folder into an output folder the way
// a job does when the super-resolution program cannot be prepared: one file
// at a time through the built-in Lanczos3 fallback, the working folder
// removed at the end (a frame that is not enlarged fails the run). Timing and memory are measured from outside.
//
// usage: pixmora_bench_upscale <working folder> <output folder> <factor>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "engine/enlarge.h"
#include "engine/testing/recording_app.h"

int main(int argc, char** argv) {
  uint32_t factor = 0;
  if (argc != 4 || std::from_chars(argv[3], argv[3] + std::strlen(argv[3]), factor).ec != std::errc() ||
      factor < 2) {
    std::fprintf(stderr, "usage: %s <working folder> <output folder> <factor of 2 or more>\n", argv[0]);
    return 2;
  }
  // No executable path: the program cannot be prepared, so the fallback runs.
  pixmora::testing::RecordingApp app;
  pixmora::EnlargementInput input;
  input.working_dir = argv[1];
  input.output_dir = argv[2];
  input.factor = factor;
  input.image_format = "jpg";
  input.video_name = "bench";
  // A frame left out would make every figure of the bench meaningless.
  const pixmora::EnlargementReport report = pixmora::enlarge_keyframes(app, input);
  const uint32_t unenlarged = report.kept_unenlarged.count + report.left_in_working_dir.count;
  if (unenlarged > 0) {
    std::fprintf(stderr, "%u of %u frames not enlarged: %s\n", unenlarged, report.key_frames,
                 report.kept_unenlarged.first_reason.value_or(report.left_in_working_dir.first_reason.value_or("")).c_str());
    return 1;
  }
  return 0;
}
