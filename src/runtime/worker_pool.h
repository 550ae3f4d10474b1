#pragma once
// A pool of threads that grows on demand up to a limit.
//
// Contract: submit() may be called from any thread; a task runs on one of
// the pool's threads, started at once when fewer than `max_threads` are busy,
// otherwise queued. A task must not throw (wrap it, as TaskSet does): an
// escaping exception ends the process. Destruction lets running and queued
// tasks finish, then joins every thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/unique_task.h"

namespace pixmora::runtime {

class WorkerPool {
 public:
  WorkerPool(std::string name, size_t max_threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  void submit(UniqueTask task);

 private:
  void work();

  // immutable after construction
  const std::string name_;
  const size_t max_threads_;

  // guarded by mutex_
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<UniqueTask> queue_;
  size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

// The process-wide pools, created on first use and kept until the process
// ends: `tasks()` runs long commands, `blocking()` runs blocking work
// (file writes, image codecs) so that task threads are not held by it.
WorkerPool& task_pool();
WorkerPool& blocking_pool();

}  // namespace pixmora::runtime
