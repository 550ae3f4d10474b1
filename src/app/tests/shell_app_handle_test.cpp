#include "app/shell_app_handle.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pixmora::app {
namespace {

using namespace std::chrono_literals;

// Stays inside its one emit until the test says detach() has returned, or
// for a bounded while: a detach that does not wait for it returns meanwhile.
class LingeringEmitter final : public shell::EventEmitter {
 public:
  void emit(std::string_view, std::string) override {
    entered.release();
    detach_returned_while_inside = detach_returned.try_acquire_for(300ms);
  }

  std::binary_semaphore entered{0};
  std::binary_semaphore detach_returned{0};
  bool detach_returned_while_inside = false;
};

TEST(ShellAppHandle, DetachWaitsForAnEmitThatIsInsideTheApplication) {
  ShellAppHandle handle(nullptr);
  LingeringEmitter application;
  handle.attach(&application);
  std::jthread writer([&] { handle.emit("extraction-progress", "{}"); });
  application.entered.acquire();
  handle.detach();
  application.detach_returned.release();
  writer.join();
  EXPECT_FALSE(application.detach_returned_while_inside)
      << "detach() returned while an emit was still inside the application";
}

// Counts its emits and notes one that reaches it after its destruction
// began (with AddressSanitizer the use of freed memory is reported first).
class CountingEmitter final : public shell::EventEmitter {
 public:
  explicit CountingEmitter(std::atomic<int>& late) : late_(late) {}
  ~CountingEmitter() override { alive_.store(false); }

  void emit(std::string_view, std::string) override {
    emits.fetch_add(1);
    if (!alive_.load()) late_.fetch_add(1);
  }

  std::atomic<int> emits{0};

 private:
  std::atomic<bool> alive_{true};
  std::atomic<int>& late_;
};

TEST(ShellAppHandle, EmitsFromWorkerThreadsRaceDetachAndDestruction) {
  ShellAppHandle handle(nullptr);
  std::atomic<int> late{0};
  std::atomic<bool> stop{false};
  std::vector<std::jthread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&] {
      while (!stop.load()) handle.emit("extraction-progress", R"({"current_frame":1})");
    });
  }
  for (int round = 0; round < 300; ++round) {
    auto application = std::make_unique<CountingEmitter>(late);
    handle.attach(application.get());
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (application->emits.load() < 20 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    handle.detach();
    application.reset();
  }
  stop.store(true);
  writers.clear();
  EXPECT_EQ(late.load(), 0);
}

}  // namespace
}  // namespace pixmora::app
