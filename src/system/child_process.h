#pragma once
// Child processes without a shell: arguments go to the program as argv.
// Each child leads a process group of its own, so that whatever it starts
// ends with it: nothing of a child outlives the moment it is reaped, short
// of a descendant that moved to another group or session of its own.
//
// Threads: every call may be made from any thread; one ChildProcess object is
// used by one thread at a time.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "system/file_descriptor.h"
#include "system/result.h"

namespace pixmora::system {

enum class Stdio { inherit, null, pipe };
// Never the terminal: a process group other than the terminal's own that
// reads from it is stopped.
enum class StdinSource { null, pipe };

struct SpawnOptions {
  StdinSource stdin_mode = StdinSource::null;
  Stdio stdout_mode = Stdio::inherit;
  Stdio stderr_mode = Stdio::inherit;
  // Look the program up on PATH when it holds no "/".
  bool search_path = false;
};

// How a child ended: an exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code && *code == 0; }
};

// A started child, leader of a process group of its own. Once it has
// exited, waiting for it kills what is left of its group (what it started
// and left running, also when it exited by itself) before it reaps it:
// until then its process id cannot be reused, and so names no other group.
// Dropping it neither kills nor waits: a child that has not been waited
// for is reaped in the background, the same way, once it exits, so it
// never lingers as a zombie.
class ChildProcess {
 public:
  // Fails with the operating system's error number when the program cannot
  // be started (missing, not executable, no resources).
  static Outcome<ChildProcess, int> spawn(const std::filesystem::path& program,
                                          const std::vector<std::string>& args,
                                          const SpawnOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The parent's ends of the pipes asked for; taking one leaves it empty here.
  FileDescriptor take_stdin() { return std::move(stdin_); }
  FileDescriptor take_stdout() { return std::move(stdout_); }
  FileDescriptor take_stderr() { return std::move(stderr_); }

  // Sends SIGKILL to the child and its whole group without waiting.
  // Returns false when neither could be sent.
  bool kill();
  // Whether the child has exited, without reaping it.
  bool has_exited() const;
  // Waits until the child has exited, then ends its group and reaps it.
  // Fails with an errno value.
  Outcome<ExitStatus, int> wait();
  // Waits at most `timeout` for the child to exit: its status (its group
  // ended and the child reaped, as wait() does), or nothing while it still
  // runs. Never blocks for longer, whatever the child does (a stopped child
  // simply still runs). Fails with an errno value.
  Outcome<std::optional<ExitStatus>, int> wait_for(std::chrono::milliseconds timeout);

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  void release();

  pid_t pid_ = -1;
  bool waited_ = false;
  FileDescriptor stdin_, stdout_, stderr_;
};

// How long a child's output is still read once the child has exited and
// its group has been killed: time enough for the kernel to close what the
// group held, and a bound on a descendant that left the group and holds it
// open for as long as it likes.
inline constexpr std::chrono::milliseconds kLeftoverGrace(500);

struct CompletedProcess {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Runs a program to completion with stdin empty and stdout and stderr
// captured, both read concurrently so that neither pipe can fill up and
// stall the child. The run is over once the child has exited: what it
// left running in its group is killed then, also when it holds the
// outputs, and kLeftoverGrace later reading stops, keeping all that the
// pipes hold, whoever still holds them open (a descendant that left the
// group). Blocks the calling thread. Fails with the operating system's
// error number when the program cannot be started.
Outcome<CompletedProcess, int> run_to_completion(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 bool search_path = false);

// As run_to_completion, but gives up once `time_limit` has passed, also when
// the child closed its outputs and lingers: the child and its group are
// then killed and the child reaped, and the call fails with ETIMEDOUT.
Outcome<CompletedProcess, int> run_within(const std::filesystem::path& program, const std::vector<std::string>& args,
                                          std::chrono::milliseconds time_limit);

// As run_to_completion, but looks at `stop` every 100 ms or sooner while the
// child runs, also once it has closed its outputs; once the flag is set the
// child and its group are killed and the child reaped, without waiting for
// its outputs to close, and the call fails with ECANCELED. The flag must
// outlive the call; it may be set from any thread.
Outcome<CompletedProcess, int> run_unless_stopped(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args, const std::atomic<bool>& stop);

}  // namespace pixmora::system
