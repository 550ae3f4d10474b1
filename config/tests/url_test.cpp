/*
 * Checks that parse_url normalises absolute addresses and that each rejected input appears quoted
 * in the error text.
 */
#include <gtest/gtest.h>

#include "config/url.h"

namespace pixmora::config {
namespace {

TEST(Url, ReadsAbsoluteAddresses) {
  const auto dev = parse_url("http://localhost:1420/");
  ASSERT_TRUE(dev) << dev.error();
  EXPECT_EQ(dev.value(), (Url{"http://localhost:1420/", "http", "localhost", 1420, "/"}));

  // The upper-case scheme is lowered, the missing port becomes https's default 443 and the empty
  // path becomes "/".
  const auto https = parse_url("HTTPS://Example.com");
  ASSERT_TRUE(https) << https.error();
  EXPECT_EQ(https->scheme, "https");
  EXPECT_EQ(https->port, 443);
  EXPECT_EQ(https->path, "/");
}

TEST(Url, RejectsWhatIsNoAbsoluteAddress) {
  for (const char* text : {"", "localhost:1420", "http://", "http://host:99999/", "not a url",
                           "/relative/path"}) {
    const auto parsed = parse_url(text);
    ASSERT_FALSE(parsed) << text;
    // The error must quote the input, so even empty input shows up as two adjacent quote marks.
    EXPECT_NE(parsed.error().find(std::string("\"") + text + "\""), std::string::npos)
        << parsed.error();
  }
}

}  // namespace
}  // namespace pixmora::config
