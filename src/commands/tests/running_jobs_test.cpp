/*
 * Tests RunningJobs, which hands out an entry for each running job, raises CANCEL_FLAG in
 * cancel_all, and waits until every entry has been released. Each worker thread owns an entry and
 * ends only when it sees the flag, so the tests decide when entries go.
 */
#include "commands/running_jobs.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/cancel_flag.h"

namespace pixmora::commands {
namespace {

using std::chrono::steady_clock;

// Only keeps a broken wait from hanging the suite.
constexpr std::chrono::seconds kBound{20};

bool cancel_requested() { return CANCEL_FLAG.load(std::memory_order_relaxed); }

void wait_for_cancel() {
  while (!cancel_requested()) std::this_thread::yield();
}

class RunningJobsTest : public ::testing::Test {
 protected:
  // Clearing the shared flag after each test keeps tests from cancelling one another.
  void TearDown() override { CANCEL_FLAG = false; }
  RunningJobs jobs_;
};

TEST_F(RunningJobsTest, CancelsTheRunningJobsAndWaitsForThemToEnd) {
  std::atomic<int> ended = 0;
  std::vector<std::jthread> workers;
  for (int i = 0; i < 3; ++i) {
    auto entry = jobs_.enter();
    ASSERT_TRUE(entry);
    // The entry moves into the lambda, so it is released only when the thread's function object
    // goes away, after ended has been counted.
    workers.emplace_back([&ended, entry = std::move(*entry)] {
      wait_for_cancel();
      ++ended;
    });
  }
  jobs_.cancel_all();
  EXPECT_TRUE(jobs_.wait_until_ended(steady_clock::now() + kBound));
  // Counted before each entry goes, so a wait that returned early would show fewer than 3.
  EXPECT_EQ(ended, 3) << "every job has ended when the wait returns";
}

// The engine clears the flag as a job starts: a job that was starting as the
// jobs were ended must see the cancel all the same.
TEST_F(RunningJobsTest, RaisesTheCancelAgainForAJobThatClearedIt) {
  auto entry = jobs_.enter();
  ASSERT_TRUE(entry);
  std::jthread starting([entry = std::move(*entry)] {
    wait_for_cancel();
    // Clears the flag the way a starting job does, then waits for it again. Unless cancel_all
    // raises it once more, the thread never ends and the wait runs into its bound.
    CANCEL_FLAG = false;
    wait_for_cancel();
  });
  jobs_.cancel_all();
  EXPECT_TRUE(jobs_.wait_until_ended(steady_clock::now() + kBound));
}

TEST_F(RunningJobsTest, StartsNoJobOnceTheJobsWereEnded) {
  // With no entry out, a deadline of now returns true at once.
  EXPECT_TRUE(jobs_.wait_until_ended(steady_clock::now())) << "nothing runs";
  jobs_.cancel_all();
  EXPECT_TRUE(cancel_requested());
  // After cancel_all, enter refuses, even though no job ever ran.
  EXPECT_FALSE(jobs_.enter());
}

TEST_F(RunningJobsTest, GivesUpOnAJobThatDoesNotEndByTheDeadline) {
  auto stuck = jobs_.enter();
  ASSERT_TRUE(stuck);
  jobs_.cancel_all();
  // The entry is still held, so the wait gives up after 50 ms. Once it is released, even a
  // deadline of now succeeds.
  EXPECT_FALSE(jobs_.wait_until_ended(steady_clock::now() + std::chrono::milliseconds(50)));
  stuck.reset();
  EXPECT_TRUE(jobs_.wait_until_ended(steady_clock::now()));
}

}  // namespace
}  // namespace pixmora::commands
