/*
 * Pool threads push each task's outcome onto a shared queue as the task ends, while the owner
 * keeps its own count of spawned tasks. wait_next pops from that queue, so outcomes come back in
 * the order tasks finish. Each pool job holds its own reference to the queue.
 */
#include "runtime/task_set.h"

#include <exception>

namespace pixmora::runtime {

TaskSet::TaskSet(WorkerPool& pool) : pool_(pool), finished_(std::make_shared<Finished>()) {}

TaskSet::~TaskSet() {
  while (entries_ > 0) wait_next();
}

void TaskSet::spawn(UniqueTask task) {
  // Counted before submitting, so the destructor waits for the task even if it finishes at once.
  ++entries_;
  pool_.submit([finished = finished_, task = std::move(task)]() mutable {
    TaskOutcome outcome;
    try {
      task();
    } catch (const std::exception& e) {
      outcome = {false, std::string("task panicked: ") + e.what()};
    } catch (...) {
      outcome = {false, "task panicked: unknown exception"};
    }
    // Whatever the task captured is released before its outcome becomes visible to the owner.
    task = UniqueTask();  // what the task owned goes before it counts as finished
    {
      std::lock_guard lock(finished->mutex);
      finished->outcomes.push_back(std::move(outcome));
    }
    finished->ready.notify_one();
  });
}

TaskOutcome TaskSet::wait_next() {
  std::unique_lock lock(finished_->mutex);
  finished_->ready.wait(lock, [this] { return !finished_->outcomes.empty(); });
  TaskOutcome outcome = std::move(finished_->outcomes.front());
  finished_->outcomes.pop_front();
  --entries_;
  return outcome;
}

}  // namespace pixmora::runtime
