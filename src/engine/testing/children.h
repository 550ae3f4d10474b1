#pragma once
// The child processes of the test process, as the system lists them.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "system/process_children.h"

namespace pixmora::testing {

// Children of this process still listed by the system (zombies included).
inline std::vector<pid_t> child_pids() { return system::children_of(::getpid()); }

inline int child_count() { return int(child_pids().size()); }

// Children that earlier work left to the background reaper are gone soon.
inline void wait_for_no_children() {
  for (int i = 0; i < 200 && child_count() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

// Runs `on_expiry` once `limit` has passed unless dropped before: a test
// whose code misses a cancel kills what it waits for and fails instead of
// hanging the suite.
class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds limit, std::function<void()> on_expiry)
      : thread_([this, limit, on_expiry = std::move(on_expiry)](std::stop_token stop) {
          std::unique_lock lock(mutex_);
          wake_.wait_for(lock, stop, limit, [] { return false; });
          if (!stop.stop_requested()) on_expiry();
        }) {}

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: stopped and joined first
};

}  // namespace pixmora::testing
