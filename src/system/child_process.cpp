#include "system/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

extern char** environ;

namespace pixmora::system {
namespace {

ExitStatus decode_status(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// Whether `pid` has exited, left unreaped; blocks until it has when asked
// to. Fails with an errno value.
Outcome<bool, int> exited_unreaped(pid_t pid, bool block) {
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return fail(errno);
  return info.si_pid != 0;
}

// Reaps `pid` once it has exited, after killing what is left of its group:
// an unreaped leader keeps the group's id from being reused, so the kill
// reaches no one else. Nothing while it still runs; an errno value when it
// cannot be waited for.
Outcome<std::optional<ExitStatus>, int> reap_family(pid_t pid, bool block) {
  const Outcome<bool, int> exited = exited_unreaped(pid, block);
  if (!exited) return fail(exited.error());
  if (!exited.value()) return std::optional<ExitStatus>();
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(errno);
  }
  return std::optional(decode_status(status));
}

// Reaps children that were dropped before they were waited for. One thread
// for the process, started on first use; it polls because a blocking wait
// on one child would keep it from the others.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper reaper;
    return reaper;
  }

  void adopt(pid_t pid) {
    if (reap_now(pid)) return;
    std::lock_guard lock(mutex_);
    orphans_.push_back(pid);
    if (!thread_.joinable()) {
      thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    wake_.notify_one();
  }

 private:
  static bool reap_now(pid_t pid) {
    const auto reaped = reap_family(pid, /*block=*/false);
    return reaped ? reaped.value().has_value() : reaped.error() == ECHILD;
  }

  void run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      std::erase_if(orphans_, reap_now);
      if (orphans_.empty()) {
        wake_.wait(lock, stop, [this] { return !orphans_.empty(); });
      } else {
        wake_.wait_for(lock, stop, std::chrono::milliseconds(50), [] { return false; });
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<pid_t> orphans_;  // guarded by mutex_
  std::jthread thread_;         // declared last: stopped and joined first
};

using Clock = std::chrono::steady_clock;

// posix_spawn's file actions and attributes, and the pipes made for one
// spawn.
class SpawnPlumbing {
 public:
  SpawnPlumbing() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnPlumbing() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnPlumbing(const SpawnPlumbing&) = delete;
  SpawnPlumbing& operator=(const SpawnPlumbing&) = delete;

  // Returns 0 or an errno value; on success `parent_end` holds our side.
  int route(int child_fd, Stdio mode, FileDescriptor& parent_end) {
    switch (mode) {
      case Stdio::inherit:
        return 0;
      case Stdio::null:
        return posix_spawn_file_actions_addopen(&actions_, child_fd, "/dev/null",
                                                child_fd == 0 ? O_RDONLY : O_WRONLY, 0);
      case Stdio::pipe: {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
        const bool child_reads = child_fd == 0;
        FileDescriptor child_end(child_reads ? fds[0] : fds[1]);
        parent_end.reset(child_reads ? fds[1] : fds[0]);
        const int rc = posix_spawn_file_actions_adddup2(&actions_, child_end.get(), child_fd);
        child_ends_.push_back(std::move(child_end));
        return rc;
      }
    }
    return EINVAL;
  }

  // The child leads a new process group, whose id is its process id.
  // Returns 0 or an errno value.
  int lead_own_group() {
    if (const int rc = posix_spawnattr_setpgroup(&attributes_, 0); rc != 0) return rc;
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }
  // The child's ends must not stay open here, or our reads never see EOF.
  void close_child_ends() { child_ends_.clear(); }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  std::vector<FileDescriptor> child_ends_;
};

}  // namespace

Outcome<ChildProcess, int> ChildProcess::spawn(const std::filesystem::path& program,
                                               const std::vector<std::string>& args,
                                               const SpawnOptions& options) {
  SpawnPlumbing plumbing;
  if (const int rc = plumbing.lead_own_group(); rc != 0) return fail(rc);
  FileDescriptor in, out, err;
  const Stdio stdin_mode = options.stdin_mode == StdinSource::pipe ? Stdio::pipe : Stdio::null;
  for (auto [fd, mode, end] : {std::tuple{0, stdin_mode, &in}, std::tuple{1, options.stdout_mode, &out},
                               std::tuple{2, options.stderr_mode, &err}}) {
    if (const int rc = plumbing.route(fd, mode, *end); rc != 0) return fail(rc);
  }

  const std::string program_text = program.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program_text.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const auto spawner = options.search_path ? ::posix_spawnp : ::posix_spawn;
  const int rc = spawner(&pid, program_text.c_str(), plumbing.actions(), plumbing.attributes(), argv.data(), environ);
  plumbing.close_child_ends();
  if (rc != 0) return fail(rc);

  ChildProcess child(pid);
  child.stdin_ = std::move(in);
  child.stdout_ = std::move(out);
  child.stderr_ = std::move(err);
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      waited_(other.waited_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    waited_ = other.waited_;
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  // Close our pipe ends first so that a child writing to us sees EPIPE and ends.
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  if (pid_ > 0 && !waited_) Reaper::instance().adopt(pid_);
  pid_ = -1;
}

bool ChildProcess::kill() {
  if (pid_ <= 0 || waited_) return false;
  // The child itself as well, should it have left its group.
  const bool group = ::kill(-pid_, SIGKILL) == 0;
  return ::kill(pid_, SIGKILL) == 0 || group;
}

bool ChildProcess::has_exited() const {
  if (pid_ <= 0 || waited_) return false;
  const Outcome<bool, int> exited = exited_unreaped(pid_, /*block=*/false);
  return exited && exited.value();
}

Outcome<std::optional<ExitStatus>, int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  // A blocking wait cannot be bounded, so the child is looked at with short
  // pauses that grow from 1 ms to 25 ms: prompt for a child that is about to
  // exit, a few wake-ups a second for one that lingers.
  const Clock::time_point deadline = Clock::now() + timeout;
  std::chrono::milliseconds pause(1);
  for (;;) {
    const auto reaped = reap_family(pid_, /*block=*/false);
    if (!reaped) return fail(reaped.error());
    if (reaped.value()) {
      waited_ = true;
      return reaped.value();
    }
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return std::optional<ExitStatus>();
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, left));
    pause = std::min(pause * 2, std::chrono::milliseconds(25));
  }
}

Outcome<ExitStatus, int> ChildProcess::wait() {
  const auto reaped = reap_family(pid_, /*block=*/true);
  if (!reaped) return fail(reaped.error());
  waited_ = true;
  return *reaped.value();
}

namespace {

// What may end a run before the child ends by itself.
struct RunLimits {
  std::optional<Clock::time_point> deadline;  // the run then fails with ETIMEDOUT
  const std::atomic<bool>* stop = nullptr;    // once set, the run fails with ECANCELED
};

// How often a run looks at its limits and at whether the child has
// exited: a stop takes effect within a fraction of a second, and the
// wake-ups of a long run cost nothing.
constexpr std::chrono::milliseconds kLookSlice(100);

bool has_limits(const RunLimits& limits) { return limits.deadline || limits.stop; }

// Milliseconds until `moment`, rounded up, none once it has passed.
int millis_until(Clock::time_point moment) {
  using std::chrono::milliseconds;
  return int(std::max(milliseconds(0), std::chrono::ceil<milliseconds>(moment - Clock::now())).count());
}

// Milliseconds until the run looks again, at most kLookSlice, rounded up so
// that a wait never ends before the deadline.
int millis_to_next_look(const RunLimits& limits) {
  const int next = int(kLookSlice.count());
  return limits.deadline ? std::min(next, millis_until(*limits.deadline)) : next;
}

// The error number of the limit the run has reached, 0 while it has none.
int limit_reached(const RunLimits& limits) {
  if (limits.stop && limits.stop->load(std::memory_order_relaxed)) return ECANCELED;
  if (limits.deadline && Clock::now() >= *limits.deadline) return ETIMEDOUT;
  return 0;
}

// A child that reached a limit is killed with its group and reaped: nothing
// of it stays.
Unexpected<int> end_early(ChildProcess& child, int error) {
  if (child.kill()) (void)child.wait();
  return fail(error);
}

Outcome<ExitStatus, int> wait_for_exit(ChildProcess& child, const RunLimits& limits) {
  if (!has_limits(limits)) return child.wait();
  for (;;) {
    auto exited = child.wait_for(std::chrono::milliseconds(millis_to_next_look(limits)));
    if (!exited) return fail(exited.error());
    if (exited.value()) return *exited.value();
    if (const int limit = limit_reached(limits)) return end_early(child, limit);
  }
}

// The read ends of a child's two outputs and what has arrived on each.
class OutputPipes {
 public:
  OutputPipes(ChildProcess& child, CompletedProcess& done)
      : pipes_{child.take_stdout(), child.take_stderr()}, sinks_{&done.stdout_bytes, &done.stderr_bytes} {}

  bool any_open() const { return pipes_[0] || pipes_[1]; }

  // Waits at most `timeout_ms` for either output, then reads once from each
  // that is ready and closes each that has ended; both, should the wait
  // itself fail. Returns the number of bytes read.
  size_t read_ready(int timeout_ms) {
    std::array<pollfd, 2> polls{};
    for (size_t i = 0; i < pipes_.size(); ++i) polls[i] = {pipes_[i] ? pipes_[i].get() : -1, POLLIN, 0};
    const int ready = ::poll(polls.data(), polls.size(), timeout_ms);
    if (ready < 0 && errno != EINTR) pipes_ = {};
    if (ready <= 0) return 0;
    size_t total = 0;
    for (size_t i = 0; i < pipes_.size(); ++i) {
      if (!pipes_[i] || polls[i].revents == 0) continue;
      const ssize_t n = ::read(pipes_[i].get(), buffer_.data(), buffer_.size());
      if (n > 0) {
        sinks_[i]->append(buffer_.data(), size_t(n));
        total += size_t(n);
      } else if (n == 0 || errno != EINTR) {
        pipes_[i].reset();
      }
    }
    return total;
  }

  // Takes what the pipes hold now without waiting: at most as much as they
  // can hold, so that a writer that never stops cannot keep it going.
  void read_held() {
    size_t capacity = 0;
    for (const FileDescriptor& pipe : pipes_) {
      if (pipe) capacity += size_t(std::max(::fcntl(pipe.get(), F_GETPIPE_SZ), 0));
    }
    for (size_t taken = 0; taken < capacity;) {
      const size_t n = read_ready(0);
      if (n == 0) break;
      taken += n;
    }
  }

 private:
  std::array<FileDescriptor, 2> pipes_;
  std::array<std::string*, 2> sinks_;
  std::array<char, 65536> buffer_;
};

// Reads both outputs until they close, or until kLeftoverGrace after the
// child has exited. Returns the error number of the limit reached first,
// or 0.
int collect_outputs(ChildProcess& child, CompletedProcess& done, const RunLimits& limits) {
  OutputPipes pipes(child, done);
  std::optional<Clock::time_point> read_until;  // set once the child has exited
  while (pipes.any_open()) {
    // Looked at before every poll, so that a child that never stops
    // writing cannot outlive its limits either.
    if (const int limit = limit_reached(limits)) return limit;
    // What the child left running would hold the outputs open for as long
    // as it likes; once its group is killed they close, unless one of them
    // left the group.
    if (!read_until && child.has_exited()) {
      child.kill();
      read_until = Clock::now() + kLeftoverGrace;
    }
    if (read_until && Clock::now() >= *read_until) {
      pipes.read_held();
      return 0;
    }
    const int next_look = millis_to_next_look(limits);
    pipes.read_ready(read_until ? std::min(next_look, millis_until(*read_until)) : next_look);
  }
  return 0;
}

Outcome<CompletedProcess, int> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args,
                                            bool search_path, const RunLimits& limits) {
  auto spawned = ChildProcess::spawn(program, args,
                                     {.stdin_mode = StdinSource::null, .stdout_mode = Stdio::pipe,
                                      .stderr_mode = Stdio::pipe, .search_path = search_path});
  if (!spawned) return fail(spawned.error());
  ChildProcess child = std::move(spawned).value();

  CompletedProcess done;
  if (const int limit = collect_outputs(child, done, limits)) return end_early(child, limit);
  auto status = wait_for_exit(child, limits);
  if (!status) return fail(status.error());
  done.status = status.value();
  return done;
}

}  // namespace

Outcome<CompletedProcess, int> run_to_completion(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args, bool search_path) {
  return run_captured(program, args, search_path, {});
}

Outcome<CompletedProcess, int> run_within(const std::filesystem::path& program, const std::vector<std::string>& args,
                                          std::chrono::milliseconds time_limit) {
  return run_captured(program, args, false, {.deadline = Clock::now() + time_limit});
}

Outcome<CompletedProcess, int> run_unless_stopped(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args, const std::atomic<bool>& stop) {
  return run_captured(program, args, false, {.deadline = std::nullopt, .stop = &stop});
}

}  // namespace pixmora::system
