#include <gtest/gtest.h>

#include "app/shell_setup_from_context.h"
#include "assets/embedded_assets.h"
#include "platform/linux/content_type.h"

namespace pixmora::app {
namespace {

// Every file of the embedded page, served as the web view gets it: found
// through the serving rules, decompressed, typed by the shell.
TEST(PageFiles, EmbeddedFilesGoOutWithTheirContentTypes) {
  auto context = config::generated_context(assets::embedded_assets());
  ASSERT_TRUE(context.ok()) << context.error();
  const auto shared = std::make_shared<const config::Context>(std::move(context.value()));
  const shell::ShellSetup setup = shell_setup_from_context(shared);
  int checked = 0;
  for (const auto& stored : shared->assets.list()) {
    const auto file = setup.resolve_page_file(stored.key);
    ASSERT_TRUE(file.has_value()) << stored.key;
    EXPECT_EQ(file->path, stored.key);
    const std::string type = shell::content_type_for(file->path, file->bytes);
    std::string expected;
    if (stored.key.ends_with(".html")) expected = "text/html";
    if (stored.key.ends_with(".png")) expected = "image/png";
    if (stored.key.ends_with(".js")) expected = "text/javascript";
    if (stored.key.ends_with(".css")) expected = "text/css";
    if (stored.key.ends_with(".svg")) expected = "image/svg+xml";
    ASSERT_FALSE(expected.empty()) << "unexpected asset " << stored.key;
    EXPECT_EQ(type, expected) << stored.key;
    // The logo's stream is longer than the PNG itself: the bytes served are
    // the decompressed file.
    if (expected == "image/png") {
      EXPECT_EQ(file->bytes.substr(1, 3), "PNG");
    }
    ++checked;
  }
  EXPECT_GE(checked, 5);
  // The window opens "index.html"; "/" and unknown paths fall back to it.
  for (const char* path : {"/", "", "/no/such/page"}) {
    const auto file = setup.resolve_page_file(path);
    ASSERT_TRUE(file.has_value()) << path;
    EXPECT_EQ(file->path, "/index.html") << path;
  }
}

}  // namespace
}  // namespace pixmora::app
