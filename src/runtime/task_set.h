#pragma once
// A set of tasks whose owner collects them one at a time, in the order they
// finish, learning whether each ended normally.
//
// Contract: one owner thread calls spawn(), size() and wait_next(); the
// tasks run on the given pool. An exception escaping a task makes it end
// abnormally, with a description of the exception. Destruction waits for
// every task that was started and not yet collected.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/unique_task.h"
#include "runtime/worker_pool.h"

namespace pixmora::runtime {

struct TaskOutcome {
  bool normal = true;
  std::string failure;  // description when !normal
};

class TaskSet {
 public:
  explicit TaskSet(WorkerPool& pool);
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  ~TaskSet();

  void spawn(UniqueTask task);
  // Tasks started and not yet collected, finished or not.
  size_t size() const { return entries_; }
  // Waits for the next task to finish (at once when one already has) and
  // collects it. Precondition: size() > 0.
  TaskOutcome wait_next();

 private:
  struct Finished {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<TaskOutcome> outcomes;  // guarded by mutex
  };

  WorkerPool& pool_;
  std::shared_ptr<Finished> finished_;
  size_t entries_ = 0;
};

}  // namespace pixmora::runtime
