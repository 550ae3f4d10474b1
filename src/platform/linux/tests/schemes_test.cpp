#include "platform/linux/schemes.h"

#include <gtest/gtest.h>

namespace pixmora::shell {
namespace {

TEST(LocalFilePath, DecodesTheAddressOfAPath) {
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  } cases[] = {
      {"asset://localhost/%2Ftmp%2Fout%2Fscene_001.png", "/tmp/out/scene_001.png"},
      {"asset://localhost/%2Fhome%2Fu%2F%E8%A7%86%E9%A2%91%2Fa%20b.jpg", "/home/u/视频/a b.jpg"},
      {"asset://localhost/%2Ftmp%2Fa.png?v=2", "/tmp/a.png"},
      {"asset://localhost//tmp/plain.png", "/tmp/plain.png"},
      {"asset://localhost/", std::nullopt},
      {"app://localhost/index.html", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_file_path(c.uri), c.path) << c.uri;
}

}  // namespace
}  // namespace pixmora::shell
