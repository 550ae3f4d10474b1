#include "platform/linux/content_type.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace pixmora::shell {
namespace {

std::string read_source_file(const std::string& relative) {
  std::ifstream in(std::string(PIXMORA_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ContentType, SniffsFirstAndFallsBackToTheName) {
  const std::string logo = read_source_file("frontend/src/assets/logo.png");
  ASSERT_FALSE(logo.empty());
  struct Case {
    std::string path;
    std::string bytes;
    std::string type;
  } cases[] = {
      {"/assets/logo-BLAv-54r.png", logo, "image/png"},
      // The bytes decide over a misleading name.
      {"/assets/logo.txt", logo, "image/png"},
      {"/index.html", "<!doctype html>\n<html lang=\"en\"><head></head><body></body></html>", "text/html"},
      // Stylesheets sniff as plain text: the name decides.
      {"/assets/index-D7XIzBWG.css", ".glass-card{backdrop-filter:blur(12px)}body{margin:0}", "text/css"},
      // A licence comment makes the sniffer think of C source.
      {"/assets/index-D7XIzBWG.css", "/*! tailwindcss v4.1.0 | MIT License */\n@layer theme{:root{--x:1}}", "text/css"},
      {"/notes.txt", "/* a comment */ int main() {}", "text/plain"},
      // Module scripts run only as text/javascript, whatever the bytes look like.
      {"/assets/index-Cgh14pY_.js", "<!-- looks like html -->\nexport const a = 1;", "text/javascript"},
      {"/assets/index-Cgh14pY_.js", "(function(){const e=document.createElement('link')})();", "text/javascript"},
      // SVG goes by its extension even when the bytes look like XML.
      {"/favicon.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      {"/unknown.bin", std::string("\x01\x02\x03\x00", 4), "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path;
}

}  // namespace
}  // namespace pixmora::shell
