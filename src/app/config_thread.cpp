/*
 * Runs a context factory on a dedicated pthread with a fixed stack size while the caller blocks
 * until the thread ends. A Job on the caller's stack carries the factory, the assets, the report
 * stream and the result slot. The new thread fills the slot, and the caller reads it only after
 * joining, so no locking is needed. A failed or throwing factory gives a report line and
 * factory_failed. A thread that cannot start gives no_thread.
 */
#include "app/config_thread.h"

#include <pthread.h>

#include <exception>
#include <optional>

#include "system/os_error.h"

namespace pixmora::app {

namespace {

constexpr const char* kThreadName = "gen-context";

struct Job {
  const ContextFactory& factory;
  assets::AssetTable assets;
  std::ostream& report;
  std::optional<Result<config::Context>> result;
};

// Catches every exception, so none leaves the thread's entry function, where it would end the
// process.
Result<config::Context> run_factory(Job& job) {
  try {
    return job.factory(std::move(job.assets));
  } catch (const std::exception& error) {
    return fail(std::string(error.what()));
  } catch (...) {
    return fail("unknown exception");
  }
}

void* config_thread_entry(void* data) {
  auto& job = *static_cast<Job*>(data);
  // The slot is always filled before the thread returns, so the caller can dereference it after
  // the join.
  job.result.emplace(run_factory(job));
  if (!*job.result) {
    job.report << "thread '" << kThreadName << "' panicked: " << job.result->error() << '\n' << std::flush;
  }
  return nullptr;
}

// Owns pthread attributes for the life of one start.
class ThreadAttributes {
 public:
  ThreadAttributes() { ::pthread_attr_init(&attributes_); }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  ~ThreadAttributes() { ::pthread_attr_destroy(&attributes_); }
  pthread_attr_t* get() { return &attributes_; }

 private:
  pthread_attr_t attributes_;
};

// A started thread, joined when this goes out of scope.
class JoinedThread {
 public:
  explicit JoinedThread(pthread_t thread) : thread_(thread) {}
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;
  ~JoinedThread() { ::pthread_join(thread_, nullptr); }

 private:
  pthread_t thread_;
};

}  // namespace

Outcome<config::Context, ConfigThreadFailure> create_context_on_config_thread(const ContextFactory& factory,
                                                                              assets::AssetTable assets,
                                                                              std::ostream& report) {
  Job job{factory, std::move(assets), report, std::nullopt};
  ThreadAttributes attributes;
  int error = ::pthread_attr_setstacksize(attributes.get(), kConfigThreadStack);
  pthread_t thread{};
  if (error == 0) error = ::pthread_create(&thread, attributes.get(), config_thread_entry, &job);
  if (error != 0) {
    return fail(ConfigThreadFailure{ConfigThreadFailure::Kind::no_thread,
                                    "unable to create thread with 8MiB stack: " + system::os_error_text(error)});
  }
  {
    ::pthread_setname_np(thread, kThreadName);
    // The destructor at the closing brace joins the thread, so the caller waits here until the
    // factory is done.
    JoinedThread joined(thread);
  }
  if (!*job.result) return fail(ConfigThreadFailure{ConfigThreadFailure::Kind::factory_failed, job.result->error()});
  return std::move(*job.result).value();
}

}  // namespace pixmora::app
