#pragma once
// The extraction jobs running in this process, so that the application can
// end them before it ends: a job cut off by the process's end leaves its
// unfinished key-frame files behind, while a cancelled one removes them
// before it replies.
//
// Threads: every member may be called from any thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace pixmora::commands {

class RunningJobs {
 public:
  // Marks one job as running from its start to its end.
  class Entry {
   public:
    Entry(Entry&& other) noexcept;
    Entry& operator=(Entry&&) = delete;
    ~Entry();

   private:
    friend class RunningJobs;
    explicit Entry(RunningJobs& jobs) : jobs_(&jobs) {}
    RunningJobs* jobs_;
  };

  // A job about to start; none once the jobs have been ended, so that no job
  // starts while the application is on its way out.
  std::optional<Entry> enter();

  // Refuses new jobs and cancels the running ones through CANCEL_FLAG;
  // returns at once.
  void cancel_all();

  // Waits until every running job has ended, or `deadline` has passed;
  // true when none is left. Keeps the cancel flag raised meanwhile: a job
  // that was just starting clears it once.
  bool wait_until_ended(std::chrono::steady_clock::time_point deadline);

 private:
  void leave();

  std::mutex mutex_;
  std::condition_variable ended_;
  // guarded by mutex_
  std::size_t running_ = 0;
  bool closed_ = false;
};

// The process's extraction jobs, which extract_keyframes enters.
RunningJobs& running_jobs();

}  // namespace pixmora::commands
