#include "engine/frame_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pixmora {
namespace {

// A larger pipe lets the tool run ahead by more than one 1080p frame; the
// default of 64 KiB makes it stall on every frame.
constexpr int kPipeCapacity = 1 << 20;

void raise_pipe_capacity([[maybe_unused]] int fd) {
#ifdef F_SETPIPE_SZ
  (void)::fcntl(fd, F_SETPIPE_SZ, kPipeCapacity);  // a smaller pipe only costs speed
#endif
}

}  // namespace

std::vector<std::string> frame_stream_arguments(const std::string& video_path) {
  return {"-loglevel", "error",     "-nostats", "-i",      video_path, "-f",     "image2pipe",
          "-vcodec",   "rawvideo", "-pix_fmt", "rgb24",   "-vf",      "fps=15", "pipe:1"};
}

Outcome<FrameStream, FrameStreamError> FrameStream::start(const std::filesystem::path& tool,
                                                          const std::string& video_path) {
  auto spawned = system::ChildProcess::spawn(
      tool, frame_stream_arguments(video_path),
      {.stdin_mode = system::Stdio::inherit, .stdout_mode = system::Stdio::pipe, .stderr_mode = system::Stdio::null});
  if (!spawned) return fail(FrameStreamError{FrameStreamError::Kind::cannot_start, spawned.error()});
  system::ChildProcess child = std::move(spawned).value();
  system::FileDescriptor output = child.take_stdout();
  if (!output) return fail(FrameStreamError{FrameStreamError::Kind::no_output});
  raise_pipe_capacity(output.get());
  return FrameStream(std::move(child), std::move(output));
}

bool FrameStream::read_frame(std::span<uint8_t> frame) {
  size_t filled = 0;
  while (filled < frame.size()) {
    // Ask for everything still missing: the kernel hands over what the pipe
    // holds, straight into the frame, in as few calls as it can.
    const ssize_t n = ::read(output_.get(), frame.data() + filled, frame.size() - filled);
    if (n > 0) {
      filled += size_t(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

void FrameStream::cancel() {
  if (child_.kill()) (void)child_.wait();
}

}  // namespace pixmora
