#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/app_handle.h"

namespace pixmora {

// What the enlargement phase needs of the job that ran before it.
struct EnlargementInput {
  std::filesystem::path output_dir;
  std::filesystem::path working_dir;
  uint32_t factor = 2;
  std::string image_format;
  std::string video_name;
  uint64_t estimated_total = 1;
  uint32_t scene_count = 0;
  std::optional<double> last_timestamp;
  std::optional<std::string> last_path;
  // The file names of the key frames this job wrote into the working folder.
  std::vector<std::filesystem::path> own_key_frames;
};

// Key frames that one fate befell, with the reason given for the first of
// them that had one.
struct KeyFrameTally {
  uint32_t count = 0;
  std::optional<std::string> first_reason;

  void add(const std::optional<std::string>& reason) {
    ++count;
    if (!first_reason && reason) first_reason = reason;
  }
};

// What became of the key frames of the working folder.
struct EnlargementReport {
  uint32_t key_frames = 0;  // the working folder's key frames
  // Moved as they were into the output folder, their enlargement not made;
  // the reason is why the first of them that failed could not be decoded or
  // enlarged, absent when only a cancel kept them from it.
  KeyFrameTally kept_unenlarged;
  // Of this job's own, gone from the working folder when they were to be
  // moved, with why their file is not there.
  KeyFrameTally missing;
  // Neither enlarged nor moved, with the first error of a move: they stay
  // in the working folder, which is then not removed.
  KeyFrameTally left_in_working_dir;
};

// Enlarges every key frame of the working folder into the output folder
// under the same name with the shipped super-resolution program, then with
// the built-in Lanczos3 fallback for every frame the program did not make:
// all of them when it cannot run or fails, those without their enlarged
// file when it exits 0. The key frames are the job's own (`own_key_frames`),
// whatever has become of their files, and the other image files whose
// header names their size and whose pixels decode (left by an earlier
// cancelled job); any other entry is a stray, skipped without a word, which
// goes with the folder. An enlarged file is a regular file, not a link,
// holding a whole image of the frame's size times the factor. A file the
// output folder held under a key frame's name before is replaced either
// way. Watches CANCEL_FLAG: a cancel kills the program with all it started,
// or stops the fallback before its next file. Every key frame left without
// its enlarged file is moved unenlarged into the output folder, in place of
// whatever stands there; one of the job's own whose file is gone, or is no
// regular file, is counted as missing. The working folder is removed once
// nothing of it is left behind. Cannot fail. Runs on the job's thread; the
// fallback's work goes to the blocking pool one file at a time.
EnlargementReport enlarge_keyframes(const AppHandle& app, const EnlargementInput& input);

}  // namespace pixmora
