#include "system/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "system/testing/child_family.h"
#include "system/testing/watchdog.h"

namespace pixmora::system {
namespace {

namespace fs = std::filesystem;

// A zombie keeps its /proc entry: gone means reaped.
bool is_gone(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

TEST(RunToCompletion, CapturesBothStreamsAndTheExitCode) {
  // More than a pipe's capacity on both streams: neither may stall the child.
  auto done = run_to_completion("/bin/sh", {"-c", "head -c 200000 /dev/zero; head -c 150000 /dev/zero >&2; exit 3"});
  ASSERT_TRUE(done);
  EXPECT_EQ(done->stdout_bytes.size(), 200000u);
  EXPECT_EQ(done->stderr_bytes.size(), 150000u);
  EXPECT_EQ(done->status.code, 3);
  EXPECT_FALSE(done->status.success());
}

TEST(RunToCompletion, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  auto done = run_to_completion("/bin/echo", {"a b", "$HOME", ";", "*"});
  ASSERT_TRUE(done);
  EXPECT_EQ(done->stdout_bytes, "a b $HOME ; *\n");
  EXPECT_TRUE(done->status.success());
}

TEST(RunToCompletion, ReportsASignalAndAMissingProgram) {
  auto killed = run_to_completion("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(killed);
  EXPECT_FALSE(killed->status.code);
  EXPECT_EQ(killed->status.signal, SIGKILL);

  auto missing = run_to_completion("/no/such/program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ENOENT);
  auto missing_on_path = run_to_completion("no-such-program-anywhere", {}, /*search_path=*/true);
  ASSERT_FALSE(missing_on_path);
  EXPECT_EQ(missing_on_path.error(), ENOENT);
}

TEST(RunWithin, AnsweringInTimeIsARunToCompletion) {
  auto done = run_within("/bin/sh", {"-c", "echo out; echo err >&2; exit 4"}, std::chrono::seconds(10));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->stdout_bytes, "out\n");
  EXPECT_EQ(done->stderr_bytes, "err\n");
  EXPECT_EQ(done->status.code, 4);
}

TEST(RunWithin, AChildThatOutlivesTheLimitIsKilledAndReaped) {
  const std::string pid_file = std::filesystem::temp_directory_path() / ("run-within-" + std::to_string(::getpid()));
  // Each would end by itself after some seconds, so that a limit that is not
  // kept shows as a late, successful run.
  for (const std::string& body : {
           std::string("exec sleep 8"),                 // silent with its outputs open
           std::string("exec >&- 2>&-; exec sleep 8"),  // outputs closed, still running
           std::string("for i in $(seq 800); do echo x; sleep 0.01; done"),  // never quiet for long
       }) {
    const auto started = std::chrono::steady_clock::now();
    auto done = run_within("/bin/sh", {"-c", "echo $$ > " + pid_file + "; " + body}, std::chrono::milliseconds(300));
    ASSERT_FALSE(done) << body;
    EXPECT_EQ(done.error(), ETIMEDOUT) << body;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << body;
    pid_t pid = -1;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(is_gone(pid)) << body;
  }
  std::filesystem::remove(pid_file);
}

TEST(RunUnlessStopped, WithoutAStopItIsARunToCompletion) {
  const std::atomic<bool> stop = false;
  auto done = run_unless_stopped("/bin/sh", {"-c", "echo out; sleep 0.3; echo err >&2; exit 4"}, stop);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->stdout_bytes, "out\n");
  EXPECT_EQ(done->stderr_bytes, "err\n");
  EXPECT_EQ(done->status.code, 4);
  EXPECT_EQ(run_unless_stopped("/no/such/program", {}, stop).error(), ENOENT);
}

TEST(RunUnlessStopped, AStopKillsAndReapsTheChildWhileItRuns) {
  const std::string pid_file = std::filesystem::temp_directory_path() / ("run-unless-stopped-" + std::to_string(::getpid()));
  // Each would end by itself after some seconds, so that a stop that is not
  // seen shows as a late, successful run.
  for (const std::string& body : {
           std::string("exec sleep 8"),                 // silent with its outputs open
           std::string("exec >&- 2>&-; exec sleep 8"),  // outputs closed, still running
           std::string("trap '' TERM; exec sleep 8"),   // deaf to a polite request
           std::string("for i in $(seq 800); do echo x; sleep 0.01; done"),  // never quiet for long
       }) {
    std::filesystem::remove(pid_file);
    std::atomic<bool> stop = false;
    // The stop comes once the child has written its process id.
    const std::jthread stopper([&](std::stop_token cancelled) {
      pid_t written = -1;
      while (!cancelled.stop_requested() && !(std::ifstream(pid_file) >> written)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      stop = true;
    });
    auto done = run_unless_stopped("/bin/sh", {"-c", "echo $$ > " + pid_file + "; " + body}, stop);
    ASSERT_FALSE(done) << body;
    EXPECT_EQ(done.error(), ECANCELED) << body;
    pid_t pid = -1;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(is_gone(pid)) << body;
  }
  std::filesystem::remove(pid_file);
}

TEST(ChildProcess, KillAndWait) {
  auto child = ChildProcess::spawn("/bin/sleep", {"30"}, {});
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->kill());
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
}

TEST(ChildProcess, ADroppedChildIsReapedOnceItExits) {
  pid_t pid;
  {
    auto child = ChildProcess::spawn("/bin/sh", {"-c", "sleep 0.2"}, {.stdout_mode = Stdio::pipe});
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  for (int i = 0; i < 100 && !is_gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(is_gone(pid));
}

// Waits until the stand-in has written `count` process ids into `pid_file`.
void wait_for_pids(const fs::path& pid_file, size_t count) {
  for (int i = 0; i < 1000 && testing::recorded_pids(pid_file).size() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// However a child's run ends, nothing that it started outlives it: killed,
// stopped or past its time limit, and also when it exits by itself or is
// dropped and exits later, leaving children behind, one of them holding
// the outputs that a run reads until they close.
TEST(ChildFamily, NothingAChildStartedOutlivesIt) {
  const fs::path pid_file = fs::temp_directory_path() / ("child-family-" + std::to_string(::getpid()));
  const std::string script = testing::start_two_sleeps(pid_file);
  struct Case {
    std::string name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"stopped",
       [&] {
         std::atomic<bool> stop = false;
         const std::jthread stopper([&] {
           wait_for_pids(pid_file, 2);
           stop = true;
         });
         EXPECT_EQ(run_unless_stopped("/bin/sh", {"-c", script + "wait"}, stop).error(), ECANCELED);
       }},
      {"past its time limit",
       [&] { EXPECT_EQ(run_within("/bin/sh", {"-c", script + "wait"}, std::chrono::milliseconds(500)).error(), ETIMEDOUT); }},
      {"exits by itself",
       [&] {
         auto done = run_to_completion("/bin/sh", {"-c", script + "exit 0"});
         ASSERT_TRUE(done);
         EXPECT_TRUE(done->status.success());
       }},
      {"killed",
       [&] {
         auto child = ChildProcess::spawn("/bin/sh", {"-c", script + "wait"}, {});
         ASSERT_TRUE(child);
         wait_for_pids(pid_file, 2);
         EXPECT_TRUE(child->kill());
         auto status = child->wait();
         ASSERT_TRUE(status);
         EXPECT_EQ(status->signal, SIGKILL);
       }},
      {"dropped",
       [&] {
         ASSERT_TRUE(ChildProcess::spawn("/bin/sh", {"-c", script + "exit 0"}, {}));
         wait_for_pids(pid_file, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(pid_file);
    std::atomic<bool> waited_for_them = false;
    {
      // A run that waits for what should have been killed ends once it is.
      const testing::Watchdog watchdog(std::chrono::seconds(10), [&] {
        waited_for_them = true;
        testing::kill_all(testing::recorded_pids(pid_file));
      });
      c.run();
    }
    EXPECT_FALSE(waited_for_them);
    const std::vector<pid_t> pids = testing::recorded_pids(pid_file);
    ASSERT_EQ(pids.size(), 2u);
    const std::vector<pid_t> running = testing::left_running(pids);
    EXPECT_EQ(running, std::vector<pid_t>{});
    testing::kill_all(running);
  }
  fs::remove(pid_file);
}

// A descendant that left the child's group, which no kill of the group
// reaches, holds both outputs open for 41 s after the child exits: every
// run answers a moment after the exit, with all that the child wrote.
TEST(ChildFamily, ALeftoverOutsideTheGroupDoesNotHoldTheRun) {
  const fs::path pid_file = fs::temp_directory_path() / ("leftover-" + std::to_string(::getpid()));
  // Some of the output before the leftover starts, some after it; 40000
  // bytes stay in the pipe until the run reads them.
  const std::string script = "head -c 30000 /dev/zero\n" + testing::start_leftover_outside_group(pid_file) +
                             "head -c 10000 /dev/zero\necho done >&2\nexit 0\n";
  const std::atomic<bool> stop = false;
  struct Case {
    std::string name;
    std::function<Outcome<CompletedProcess, int>()> run;
  };
  const Case cases[] = {
      {"run_to_completion", [&] { return run_to_completion("/bin/sh", {"-c", script}); }},
      {"run_within", [&] { return run_within("/bin/sh", {"-c", script}, std::chrono::seconds(60)); }},
      {"run_unless_stopped", [&] { return run_unless_stopped("/bin/sh", {"-c", script}, stop); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(pid_file);
    const auto started = std::chrono::steady_clock::now();
    Outcome<CompletedProcess, int> done = fail(0);
    bool waited_for_it = false;
    {
      const testing::RecordedPidsWatch watch(pid_file, std::chrono::seconds(10));
      done = c.run();
      waited_for_it = watch.fired();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(waited_for_it);
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(done->status.success());
    EXPECT_EQ(done->stdout_bytes, std::string(40000, '\0'));
    EXPECT_EQ(done->stderr_bytes, "done\n");
    const std::vector<pid_t> leftover = testing::recorded_pids(pid_file);
    ASSERT_EQ(leftover.size(), 1u);
    testing::kill_all(leftover);
  }
  fs::remove(pid_file);
}

}  // namespace
}  // namespace pixmora::system
