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

// Two video streams, neither marked as the default: 160x120 from 0 s to
// 8 s, and 320x240 from 6 s to 8 s, whose first packet lies beyond what
// the tool reads while it probes the file. The tool lists both sizes and
// streams the first stream.
inline std::string make_late_larger_stream(const std::filesystem::path& path) {
  return run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=15:duration=8", "-f", "lavfi", "-itsoffset", "6",
                     "-i", "testsrc=size=320x240:rate=15:duration=2", "-map", "0", "-map", "1", "-c:v", "libx264",
                     "-preset", "ultrafast", "-disposition:v:0", "0", "-disposition:v:1", "0", path.string()});
}

// The first frame the tool streams from `video` by default, as RGB24
// bytes; empty when it streams none.
inline std::string first_streamed_frame(const std::filesystem::path& video) {
  auto stream = system::run_to_completion(
      "ffmpeg", {"-loglevel", "error", "-i", video.string(), "-vf", "fps=15", "-frames:v", "1", "-f", "image2pipe",
                 "-vcodec", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"},
      /*search_path=*/true);
  return stream ? stream->stdout_bytes : std::string();
}

// Makes `folder` the process's current folder while it lives.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;
  ~CurrentFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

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
