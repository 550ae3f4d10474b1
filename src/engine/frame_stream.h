#pragma once
// The video tool decoding a video into raw RGB24 frames at 15 per second,
// read from its standard output one whole frame at a time.
//
// Threads: one FrameStream is used by one thread at a time (the job's).
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "system/child_process.h"
#include "system/file_descriptor.h"
#include "system/result.h"

namespace pixmora {

// The tool's 14 arguments for `video_path`.
std::vector<std::string> frame_stream_arguments(const std::string& video_path);

struct FrameStreamError {
  enum class Kind { cannot_start, no_output } kind;
  int os_error = 0;  // for cannot_start
};

class FrameStream {
 public:
  // Starts `tool` without a shell: standard output a pipe to us (its
  // capacity raised to 1 MiB where the system allows), standard error to the
  // null device, standard input inherited.
  static Outcome<FrameStream, FrameStreamError> start(const std::filesystem::path& tool,
                                                      const std::string& video_path);

  // Fills `frame` completely, continuing short reads. False when the stream
  // fails or ends first; a trailing partial frame is dropped.
  bool read_frame(std::span<uint8_t> frame);

  // Kills the tool and, when the kill was delivered, waits for it to exit.
  void cancel();

  pid_t pid() const { return child_.pid(); }

  // Dropping the stream closes the pipe and lets the tool end by itself;
  // the system layer reaps it.

 private:
  FrameStream(system::ChildProcess child, system::FileDescriptor output)
      : child_(std::move(child)), output_(std::move(output)) {}

  system::ChildProcess child_;
  system::FileDescriptor output_;
};

}  // namespace pixmora
