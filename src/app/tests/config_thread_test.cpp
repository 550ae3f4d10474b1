/*
 * Tests that the configuration thread gives the context factory a stack of at least
 * kConfigThreadStack even when the process default is smaller. Also tests that a factory which
 * fails or throws is reported once on the given stream, as a panic of the 'gen-context' thread.
 */
#include "app/config_thread.h"

#include <pthread.h>

#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "assets/embedded_assets.h"

namespace pixmora::app {
namespace {

// Lowers the stack size that new threads get when nobody asks for one, for
// the life of the object. The usual default here is 8 MiB as well, which
// would hide a configuration thread that never sets its own.
class SmallDefaultThreadStack {
 public:
  explicit SmallDefaultThreadStack(std::size_t size) {
    // Saves the current default attributes first so the destructor can restore them; the temporary
    // attribute object is destroyed once it has been installed.
    pthread_getattr_default_np(&saved_);
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, size);
    pthread_setattr_default_np(&small);
    pthread_attr_destroy(&small);
  }
  SmallDefaultThreadStack(const SmallDefaultThreadStack&) = delete;
  SmallDefaultThreadStack& operator=(const SmallDefaultThreadStack&) = delete;
  ~SmallDefaultThreadStack() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }

 private:
  pthread_attr_t saved_;
};

std::size_t stack_size_of_this_thread() {
  std::size_t stack = 0;
  pthread_attr_t attributes;
  // pthread_getattr_np reports the calling thread's actual attributes, so this measures the stack
  // the thread got, not one it requested.
  pthread_getattr_np(pthread_self(), &attributes);
  pthread_attr_getstacksize(&attributes, &stack);
  pthread_attr_destroy(&attributes);
  return stack;
}

TEST(ConfigThread, RunsTheFactoryOnAnEightMebibyteStack) {
  const SmallDefaultThreadStack small_default(1024 * 1024);
  std::size_t default_stack = 0;
  // Checks the precondition: a plain thread must really get the lowered default, or the later
  // assertion would pass whether or not the configuration thread sets its own size.
  std::thread([&] { default_stack = stack_size_of_this_thread(); }).join();
  ASSERT_LT(default_stack, kConfigThreadStack);

  std::ostringstream report;
  std::size_t stack = 0;
  const ContextFactory measuring = [&](assets::AssetTable assets) {
    stack = stack_size_of_this_thread();
    return config::generated_context(std::move(assets));
  };
  auto context = create_context_on_config_thread(measuring, assets::embedded_assets(), report);
  ASSERT_TRUE(context.ok());
  EXPECT_GE(stack, kConfigThreadStack);
  EXPECT_EQ(context->config.app.version, "1.0.6");
  EXPECT_EQ(report.str(), "");
}

TEST(ConfigThread, ReportsAFailingOrThrowingFactoryOnce) {
  const ContextFactory failing = [](assets::AssetTable) -> Result<config::Context> {
    return fail("invalid version text \"1.0\"");
  };
  const ContextFactory throwing = [](assets::AssetTable) -> Result<config::Context> {
    throw std::runtime_error("development address does not parse");
  };
  struct Case {
    // Held by reference; both factories are locals that outlive the loop.
    const ContextFactory& factory;
    std::string text;
  } cases[] = {{failing, "invalid version text \"1.0\""}, {throwing, "development address does not parse"}};
  for (const auto& c : cases) {
    std::ostringstream report;
    auto context = create_context_on_config_thread(c.factory, assets::embedded_assets(), report);
    ASSERT_FALSE(context.ok());
    EXPECT_EQ(context.error().kind, ConfigThreadFailure::Kind::factory_failed);
    // A returned failure and a thrown exception yield the same one-line report and the
    // factory_failed kind.
    EXPECT_EQ(report.str(), "thread 'gen-context' panicked: " + c.text + "\n");
  }
}

}  // namespace
}  // namespace pixmora::app
