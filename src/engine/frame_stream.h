#pragma once
// The video tool decoding a video into raw RGB24 frames at 15 per second,
// read from its standard output one whole frame at a time.
//
// Threads: one FrameStream is used by one thread at a time (the job's); the
// cancel flag it watches may be set from any thread.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "system/child_process.h"
#include "system/file_descriptor.h"
#include "system/result.h"

namespace pixmora {

// The tool's 14 arguments for `video_path`, which it is given as
// tool_input_path() makes it.
std::vector<std::string> frame_stream_arguments(const std::string& video_path);

struct FrameStreamError {
  enum class Kind { cannot_start, no_output } kind;
  int os_error = 0;  // for cannot_start
};

enum class FrameRead {
  frame,      // the buffer holds the next whole frame
  ended,      // the stream ended or failed first; a trailing partial frame is dropped
  cancelled,  // the cancel flag was seen while the tool sent nothing
};

// How the tool's run ended once its frames were over.
struct StreamEnd {
  bool cancelled = false;                  // the tool was killed for a cancel
  std::optional<system::ExitStatus> exit;  // how it ended by itself; absent after a
                                           // cancel or when it could not be learnt
};

class FrameStream {
 public:
  // Starts `tool` without a shell, in a process group of its own: standard
  // output a pipe to us (its capacity raised towards 1 MiB where the system
  // allows), standard input and standard error the null device. The stream
  // watches `cancel` while it waits for the tool; the flag must outlive it.
  // Whatever the tool starts ends with it: once it has exited, or when it
  // is killed.
  static Outcome<FrameStream, FrameStreamError> start(const std::filesystem::path& tool,
                                                      const std::string& video_path,
                                                      const std::atomic<bool>& cancel);

  // Fills `frame` completely, continuing short reads in large reads straight
  // into it. While the pipe is empty it waits in slices of about 100 ms and
  // looks at the cancel flag between them, whatever the tool is doing, and
  // at whether the tool has exited, when what it left running is killed;
  // from system::kLeftoverGrace after that, the stream has ended once the
  // pipe is found empty, whoever holds it open.
  FrameRead read_frame(std::span<uint8_t> frame);

  // After read_frame said `ended`: closes the pipe and waits for the tool to
  // exit; a cancel seen meanwhile kills it as cancel() does.
  StreamEnd finish();

  // Kills the tool with its group and, when the kill was delivered, waits
  // for it to exit.
  StreamEnd cancel();

  pid_t pid() const { return child_.pid(); }

 private:
  enum class Wait { readable, cancelled, ended };  // ended: the wait failed, or the tool is gone

  FrameStream(system::ChildProcess child, system::FileDescriptor output, const std::atomic<bool>& cancel)
      : child_(std::move(child)), output_(std::move(output)), cancel_(&cancel) {}

  Wait wait_readable();
  // Whether the tool has exited, its group killed, kLeftoverGrace ago.
  bool tool_gone();
  bool cancel_requested() const { return cancel_->load(std::memory_order_relaxed); }

  system::ChildProcess child_;
  system::FileDescriptor output_;
  const std::atomic<bool>* cancel_;
  std::optional<std::chrono::steady_clock::time_point> exited_at_;  // when the tool was first seen exited
};

}  // namespace pixmora
