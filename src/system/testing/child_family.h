#pragma once
// What a test's stand-in program starts of its own: background children
// whose process ids it writes into a file, so that a test can tell whether
// any of them outlived the program.
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "system/testing/watchdog.h"

namespace pixmora::testing {

// Shell lines that start two `sleep 30` in the background and append their
// process ids, one a line, to `pid_file`: the first keeps the outputs the
// shell was given, the second has none.
inline std::string start_two_sleeps(const std::filesystem::path& pid_file) {
  const std::string file = "'" + pid_file.string() + "'";
  return "sleep 30 & echo $! >> " + file + "\nsleep 30 >/dev/null 2>&1 & echo $! >> " + file + "\n";
}

// Shell lines that start `sleep 41` in a session of its own, so that no
// kill of the shell's group reaches it, keeping the outputs the shell was
// given, append its process id to `pid_file` and wait until it has left
// the group (the sixth field of its /proc stat line is its session).
inline std::string start_leftover_outside_group(const std::filesystem::path& pid_file) {
  return "setsid sleep 41 & echo $! >> '" + pid_file.string() +
         "'\nuntil [ \"$(cut -d' ' -f6 /proc/$!/stat)\" = $! ]; do sleep 0.01; done\n";
}

inline std::vector<pid_t> recorded_pids(const std::filesystem::path& pid_file) {
  std::ifstream in(pid_file);
  std::vector<pid_t> pids;
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

// Listed by the system and not a zombie: a killed orphan waits as one for
// whoever reaps orphans, which is not this process.
inline bool still_runs(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(stat_file, stat)) return false;
  // "pid (name) state ...": the name may hold spaces and ")".
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
  const char state = stat[name_end + 2];
  return state != 'Z' && state != 'X';
}

// Those of `pids` still running two seconds from now; sooner, none, once
// none runs.
inline std::vector<pid_t> left_running(const std::vector<pid_t>& pids) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    std::vector<pid_t> running;
    for (const pid_t pid : pids) {
      if (still_runs(pid)) running.push_back(pid);
    }
    if (running.empty() || std::chrono::steady_clock::now() >= deadline) return running;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Ends what a stand-in left running, so that a failed test leaves nothing
// behind.
inline void kill_all(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) ::kill(pid, SIGKILL);
}

// A bound on a wait that what a stand-in recorded in `pid_file` could hold:
// once `limit` has passed it kills them all, so that a test whose code
// waits for them fails instead of hanging the suite, and notes that it had
// to. Dropping it ends the watch.
class RecordedPidsWatch {
 public:
  RecordedPidsWatch(std::filesystem::path pid_file, std::chrono::milliseconds limit)
      : watchdog_(limit, [this, pid_file = std::move(pid_file)] {
          fired_ = true;
          kill_all(recorded_pids(pid_file));
        }) {}

  bool fired() const { return fired_; }

 private:
  std::atomic<bool> fired_ = false;
  Watchdog watchdog_;  // last: stopped and joined first
};

}  // namespace pixmora::testing
