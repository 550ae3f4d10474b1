/*
 * Tests children_of, which lists a process's child pids, and end_all_children, which is expected
 * to return 0 once every child has ended and been reaped within the time limit. The children are
 * forked with start_child. The cases cover a child started from another thread, an ended but
 * unreaped child, and a child that leads its own process group.
 */
#include "system/process_children.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "system/testing/child_family.h"

namespace pixmora::system {
namespace {

using namespace std::chrono_literals;

// The child runs body and then calls _exit, so it never returns into the test runner. The parent
// gets the pid, or -1 if fork failed.
pid_t start_child(void (*body)()) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  return pid;
}

bool is_listed(pid_t pid) {
  const auto children = children_of(::getpid());
  return std::find(children.begin(), children.end(), pid) != children.end();
}

TEST(ProcessChildren, EndsAndReapsEveryChildWhoeverStartedIt) {
  // pause blocks until a signal arrives, so this child stays alive until end_all_children acts on
  // it.
  const pid_t sleeping = start_child([] { ::pause(); });
  const pid_t ended = start_child([] {});
  // A child started by another thread is a child of the process all the same.
  pid_t from_thread = -1;
  std::thread([&] { from_thread = start_child([] { ::pause(); }); }).join();
  ASSERT_GT(sleeping, 0);
  ASSERT_GT(ended, 0);
  ASSERT_GT(from_thread, 0);
  // This polls for up to 200 × 5 ms, about one second, until the ended child shows up. It stays
  // listed as a zombie because nothing has waited for it yet.
  for (int tries = 0; tries < 200 && !is_listed(ended); ++tries) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(is_listed(sleeping));
  EXPECT_TRUE(is_listed(ended)) << "an ended child stays listed until it is reaped";

  EXPECT_EQ(end_all_children(5s), 0u);
  EXPECT_EQ(children_of(::getpid()), std::vector<pid_t>{});
  for (const pid_t child : {sleeping, ended, from_thread}) {
    errno = 0;
    // A result of -1 with ECHILD means the pid is no longer a child of this process, so it was
    // reaped rather than left as a zombie.
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1) << child;
    EXPECT_EQ(errno, ECHILD) << "child " << child << " is reaped";
  }
}

// A child program leads a process group of its own, and what it started
// goes with it.
TEST(ProcessChildren, AChildThatLeadsAGroupEndsWithItsGroup) {
  // The grandchild is not a child of this process, so its pid comes back through the pipe for the
  // later check.
  int ids[2];
  ASSERT_EQ(::pipe(ids), 0);
  const pid_t leader = ::fork();
  if (leader == 0) {
    ::setpgid(0, 0);
    const pid_t started = ::fork();
    if (started == 0) {
      ::pause();
      ::_exit(0);
    }
    (void)!::write(ids[1], &started, sizeof started);
    ::pause();
    ::_exit(0);
  }
  ::close(ids[1]);
  pid_t started = -1;
  ASSERT_EQ(::read(ids[0], &started, sizeof started), ssize_t(sizeof started));
  ::close(ids[0]);

  EXPECT_EQ(end_all_children(5s), 0u);
  const std::vector<pid_t> running = testing::left_running({started});
  EXPECT_EQ(running, std::vector<pid_t>{});
  testing::kill_all(running);
}

TEST(ProcessChildren, WithoutChildrenReturnsAtOnce) {
  EXPECT_EQ(children_of(::getpid()), std::vector<pid_t>{});
  // With no children, a zero time limit is enough, because there is nothing to wait for.
  EXPECT_EQ(end_all_children(0ms), 0u);
}

}  // namespace
}  // namespace pixmora::system
