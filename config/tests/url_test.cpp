#include <gtest/gtest.h>

#include "config/semantic_version.h"
#include "config/url.h"

namespace pixmora::config {
namespace {

TEST(SemanticVersion, ReadsValidVersions) {
  struct Case {
    const char* text;
    SemanticVersion version;
  };
  for (const Case& c : {Case{"1.0.6", {1, 0, 6, "", ""}},
                        Case{"0.0.0", {0, 0, 0, "", ""}},
                        Case{"10.20.30", {10, 20, 30, "", ""}},
                        Case{"1.2.3-alpha.1", {1, 2, 3, "alpha.1", ""}},
                        Case{"1.2.3-0a.x-y", {1, 2, 3, "0a.x-y", ""}},
                        Case{"1.2.3+build.007", {1, 2, 3, "", "build.007"}},
                        Case{"1.2.3-rc.1+exp.sha.5114f85", {1, 2, 3, "rc.1", "exp.sha.5114f85"}}}) {
    const auto parsed = parse_semantic_version(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed.value(), c.version) << c.text;
    EXPECT_EQ(parsed->to_string(), c.text);
  }
}

TEST(SemanticVersion, RejectsInvalidVersions) {
  for (const char* text : {"", "1", "1.0", "1.0.6.1", "01.0.6", "1.00.6", "1.0.06", "v1.0.6",
                           "1.0.6-", "1.0.6+", "1.0.6-01", "1.0.6-a..b", "1.0.6 ", " 1.0.6",
                           "1.0.x", "1..6", "-1.0.6", "1.0.6-\xC3\xA4", "99999999999999999999.0.0"}) {
    const auto parsed = parse_semantic_version(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_NE(parsed.error().find(text), std::string::npos) << parsed.error();
  }
}

TEST(Url, ReadsAbsoluteAddresses) {
  const auto dev = parse_url("http://localhost:1420/");
  ASSERT_TRUE(dev) << dev.error();
  EXPECT_EQ(dev.value(), (Url{"http://localhost:1420/", "http", "localhost", 1420, "/"}));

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
    EXPECT_NE(parsed.error().find(std::string("\"") + text + "\""), std::string::npos)
        << parsed.error();
  }
}

}  // namespace
}  // namespace pixmora::config
