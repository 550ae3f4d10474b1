#pragma once
// The child processes of the test process, as the system lists them.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "system/process_children.h"
#include "system/testing/watchdog.h"

namespace pixmora::testing {

// Children of this process still listed by the system (zombies included).
inline std::vector<pid_t> child_pids() { return system::children_of(::getpid()); }

inline int child_count() { return int(child_pids().size()); }

// Children that earlier work left to the background reaper are gone soon.
inline void wait_for_no_children() {
  for (int i = 0; i < 200 && child_count() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

}  // namespace pixmora::testing
