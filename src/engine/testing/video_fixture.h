#pragma once
// Small videos made at test time with FFmpeg's lavfi sources.
#include <filesystem>
#include <string>
#include <vector>

#include "system/child_process.h"

namespace pixmora::testing {

// Runs /usr/bin/ffmpeg (or $PATH's) with "-y -loglevel error" and `args`;
// returns its standard error when it fails, the empty text otherwise.
inline std::string run_ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> full{"-y", "-hide_banner", "-loglevel", "error"};
  full.insert(full.end(), args.begin(), args.end());
  auto done = system::run_to_completion("ffmpeg", full, /*search_path=*/true);
  if (!done) return "ffmpeg could not be started";
  return done->status.success() ? std::string() : "ffmpeg failed: " + done->stderr_bytes;
}

// A temporary folder removed with everything in it when dropped.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pixmora-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace pixmora::testing
