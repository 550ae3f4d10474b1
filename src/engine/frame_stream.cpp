#include "engine/frame_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "engine/logging.h"
#include "engine/tool_input.h"

namespace pixmora {
namespace {

// How long one wait for the tool lasts before the cancel flag is looked at
// again: short enough that a cancel takes effect within a fraction of a
// second, long enough that an idle wait costs nothing.
constexpr std::chrono::milliseconds kCancelSlice(100);

// The tool runs ahead of the reader by what the pipe holds: with the
// default of 64 KiB it stalls on every 1080p frame. Measured 1.48x slower
// than 1 MiB where the size was chosen; with the frame buffer on a page,
// on AMD EPYC, 1 MiB still comes out ahead, if narrowly: 64 KiB took 1.007x
// its wall time and 1.03x the engine's processor time (a 60 s 1080p clip,
// ten alternating rounds), where bench/extraction.sh could not tell them
// apart (1.00, five rounds, noisy to a few per cent). A system that
// refuses the largest size may still grant a smaller.
constexpr std::array<int, 3> kPipeCapacities{1 << 20, 512 << 10, 256 << 10};

void raise_pipe_capacity([[maybe_unused]] int fd) {
#ifdef F_SETPIPE_SZ
  for (const int capacity : kPipeCapacities) {
    if (::fcntl(fd, F_SETPIPE_SZ, capacity) >= capacity) break;
  }
  engine_log().debug("🚰 帧流管道容量: {} 字节", ::fcntl(fd, F_GETPIPE_SZ));
#endif
}

// Reads that find the pipe empty come back at once, so that the stream can
// wait in slices and see a cancel between them.
bool make_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

std::vector<std::string> frame_stream_arguments(const std::string& video_path) {
  return {"-loglevel", "error",     "-nostats", "-i",      tool_input_path(video_path), "-f",     "image2pipe",
          "-vcodec",   "rawvideo", "-pix_fmt", "rgb24",   "-vf",      "fps=15", "pipe:1"};
}

Outcome<FrameStream, FrameStreamError> FrameStream::start(const std::filesystem::path& tool,
                                                          const std::string& video_path,
                                                          const std::atomic<bool>& cancel) {
  // Not the application's standard input: the tool takes a "q" typed at a
  // terminal as its order to stop, and a background start would stop it on
  // terminal input.
  auto spawned = system::ChildProcess::spawn(
      tool, frame_stream_arguments(video_path),
      {.stdin_mode = system::StdinSource::null, .stdout_mode = system::Stdio::pipe, .stderr_mode = system::Stdio::null});
  if (!spawned) return fail(FrameStreamError{FrameStreamError::Kind::cannot_start, spawned.error()});
  system::ChildProcess child = std::move(spawned).value();
  system::FileDescriptor output = child.take_stdout();
  if (!output || !make_non_blocking(output.get())) return fail(FrameStreamError{FrameStreamError::Kind::no_output});
  raise_pipe_capacity(output.get());
  return FrameStream(std::move(child), std::move(output), cancel);
}

FrameRead FrameStream::read_frame(std::span<uint8_t> frame) {
  size_t filled = 0;
  while (filled < frame.size()) {
    // Ask for everything still missing: the kernel hands over what the pipe
    // holds, straight into the frame, in as few calls as it can.
    const ssize_t n = ::read(output_.get(), frame.data() + filled, frame.size() - filled);
    if (n > 0) {
      filled += size_t(n);
    } else if (n == 0) {
      return FrameRead::ended;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const Wait waited = wait_readable();
      if (waited == Wait::cancelled) return FrameRead::cancelled;
      if (waited == Wait::ended) return FrameRead::ended;
    } else if (errno != EINTR) {
      return FrameRead::ended;
    }
  }
  return FrameRead::frame;
}

FrameStream::Wait FrameStream::wait_readable() {
  pollfd pipe{output_.get(), POLLIN, 0};
  for (;;) {
    if (cancel_requested()) return Wait::cancelled;
    const int ready = ::poll(&pipe, 1, int(kCancelSlice.count()));
    // Readable, closed or broken alike: the next read tells which. A wake-up
    // with nothing to read only costs that read, and the poll after it waits.
    if (ready > 0) return Wait::readable;
    if (ready < 0 && errno != EINTR) return Wait::ended;
    if (ready == 0 && tool_gone()) return Wait::ended;
  }
}

bool FrameStream::tool_gone() {
  // A tool that has exited sends nothing more; what it left running would
  // hold the pipe open for as long as it likes, and killed it closes it,
  // unless it left the tool's group.
  if (!exited_at_) {
    if (!child_.has_exited()) return false;
    child_.kill();
    exited_at_ = std::chrono::steady_clock::now();
  }
  return std::chrono::steady_clock::now() - *exited_at_ >= system::kLeftoverGrace;
}

StreamEnd FrameStream::finish() {
  // A tool that still writes then fails on the closed pipe instead of
  // blocking on it for ever.
  output_.reset();
  for (;;) {
    if (cancel_requested()) return cancel();
    auto exited = child_.wait_for(kCancelSlice);
    if (!exited) return {};
    if (exited.value()) return {.exit = *exited.value()};
  }
}

StreamEnd FrameStream::cancel() {
  // A kill also ends a stopped tool, and the wait after it is then short.
  if (child_.kill()) (void)child_.wait();
  return {.cancelled = true, .exit = std::nullopt};
}

}  // namespace pixmora
