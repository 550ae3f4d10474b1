#include "app/config_thread.h"

#include <pthread.h>

#include <sstream>

#include <gtest/gtest.h>

#include "assets/embedded_assets.h"

namespace pixmora::app {
namespace {

TEST(ConfigThread, RunsTheFactoryOnAnEightMebibyteStack) {
  std::ostringstream report;
  std::size_t stack = 0;
  const ContextFactory measuring = [&](assets::AssetTable assets) {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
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
    const ContextFactory& factory;
    std::string text;
  } cases[] = {{failing, "invalid version text \"1.0\""}, {throwing, "development address does not parse"}};
  for (const auto& c : cases) {
    std::ostringstream report;
    auto context = create_context_on_config_thread(c.factory, assets::embedded_assets(), report);
    ASSERT_FALSE(context.ok());
    EXPECT_EQ(context.error().kind, ConfigThreadFailure::Kind::factory_failed);
    EXPECT_EQ(report.str(), "thread 'gen-context' panicked: " + c.text + "\n");
  }
}

}  // namespace
}  // namespace pixmora::app
