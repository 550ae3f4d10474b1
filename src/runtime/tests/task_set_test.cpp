/*
 * Tests that TaskSet returns tasks in finishing order, turns an escaping exception into an
 * abnormal outcome, and waits in its destructor; also tests WorkerPool's thread limit.
 */
#include "runtime/task_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace pixmora::runtime {
namespace {

TEST(TaskSet, CollectsTasksInTheOrderTheyFinish) {
  WorkerPool pool("test", 4);
  TaskSet set(pool);
  std::promise<void> release_first;
  std::shared_future<void> first_released = release_first.get_future().share();
  std::atomic<int> finished_order{0};
  int first_position = 0, second_position = 0;

  // The first task blocks until it is released, so the second, unblocked task must finish first.
  set.spawn([&] {
    first_released.wait();
    first_position = ++finished_order;
  });
  set.spawn([&] { second_position = ++finished_order; });
  EXPECT_EQ(set.size(), 2u);

  EXPECT_TRUE(set.wait_next().normal);
  EXPECT_EQ(second_position, 1);  // the unblocked task came back first
  EXPECT_EQ(set.size(), 1u);
  // Released only after the first collection, so first_position can only be 2.
  release_first.set_value();
  EXPECT_TRUE(set.wait_next().normal);
  EXPECT_EQ(first_position, 2);
  EXPECT_EQ(set.size(), 0u);
}

TEST(TaskSet, AnEscapingExceptionEndsTheTaskAbnormallyWithItsDescription) {
  TaskSet set(blocking_pool());
  set.spawn([] { throw std::runtime_error("disk on fire"); });
  const TaskOutcome outcome = set.wait_next();
  EXPECT_FALSE(outcome.normal);
  EXPECT_NE(outcome.failure.find("disk on fire"), std::string::npos);
}

TEST(TaskSet, DestructionWaitsForEveryStartedTask) {
  std::atomic<int> done{0};
  {
    TaskSet set(blocking_pool());
    // Nothing is collected, so leaving the scope must wait for all eight tasks.
    for (int i = 0; i < 8; ++i) set.spawn([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 8);
}

TEST(WorkerPool, QueuesBeyondItsThreadLimitAndRunsEverything) {
  std::atomic<int> running{0}, peak{0}, done{0};
  {
    WorkerPool pool("limited", 2);
    for (int i = 0; i < 20; ++i) {
      pool.submit([&] {
        const int now = ++running;
        int seen = peak.load();
        // Raises peak to now unless another thread already stored a higher value;
        // compare_exchange_weak reloads seen when it fails.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --running;
        ++done;
      });
    }
  }
  // The test expects leaving the pool's scope to have run all twenty jobs; a peak of at most 2
  // shows that no more than two ran at once.
  EXPECT_EQ(done.load(), 20);
  EXPECT_LE(peak.load(), 2);
}

}  // namespace
}  // namespace pixmora::runtime
