/*
 * Counts running extraction jobs under one mutex. enter() hands out a move-only Entry whose
 * destructor lowers the count and wakes waiters. cancel_all() refuses further entries and raises
 * CANCEL_FLAG. wait_until_ended() waits on the condition variable in slices of at most 20 ms,
 * raising the flag again before each one.
 */
#include "commands/running_jobs.h"

#include <algorithm>
#include <utility>

#include "engine/cancel_flag.h"

namespace pixmora::commands {
namespace {

// How often a wait raises the cancel flag again.
constexpr std::chrono::milliseconds kRaiseInterval{20};

void raise_cancel() { CANCEL_FLAG.store(true, std::memory_order_relaxed); }

}  // namespace

// The moved-from Entry is left null, so only one destructor calls leave().
RunningJobs::Entry::Entry(Entry&& other) noexcept : jobs_(std::exchange(other.jobs_, nullptr)) {}

RunningJobs::Entry::~Entry() {
  if (jobs_) jobs_->leave();
}

std::optional<RunningJobs::Entry> RunningJobs::enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  ++running_;
  return Entry(*this);
}

void RunningJobs::leave() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  // Notifies after releasing the lock, so woken waiters can take it at once.
  ended_.notify_all();
}

void RunningJobs::cancel_all() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  raise_cancel();
}

// With the deadline 50 ms away, it waits 20, 20 and then 10 ms, raising the flag before each wait,
// and returns false if a job still runs.
bool RunningJobs::wait_until_ended(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  while (running_ > 0) {
    raise_cancel();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    ended_.wait_until(lock, std::min(deadline, now + kRaiseInterval));
  }
  return true;
}

RunningJobs& running_jobs() {
  // A function-local static, built once and thread-safely on the first call.
  static RunningJobs jobs;
  return jobs;
}

}  // namespace pixmora::commands
