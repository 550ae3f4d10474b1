/*
 * Runs queued tasks on threads started only as needed, up to max_threads_, and kept until
 * destruction. submit() queues under mutex_ and either wakes a waiting thread or starts a new one.
 * Each thread loops in work(), counted in idle_ while it waits. The destructor sets stopping_ and
 * joins; threads return only once the queue is empty.
 */
#include "runtime/worker_pool.h"

#include <pthread.h>

namespace pixmora::runtime {

WorkerPool::WorkerPool(std::string name, size_t max_threads)
    : name_(std::move(name)), max_threads_(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  threads_.clear();  // joins
}

void WorkerPool::submit(UniqueTask task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // With one idle thread and one queued task, waking it is enough. With none idle, a new thread
  // starts unless the limit is already reached.
  if (idle_ >= queue_.size() || threads_.size() >= max_threads_) {
    wake_.notify_one();
    return;
  }
  threads_.emplace_back([this] { work(); });
}

void WorkerPool::work() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping, nothing left to run
    UniqueTask task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = UniqueTask();  // release what the task owned before waiting again
    lock.lock();
  }
}

WorkerPool& task_pool() {
  static WorkerPool pool("pixmora-task", 64);
  return pool;
}

WorkerPool& blocking_pool() {
  static WorkerPool pool("pixmora-block", 512);
  return pool;
}

}  // namespace pixmora::runtime
