/*
 * Tests parse_semantic_version and the precedence operators. An ascending list is compared
 * pairwise in both directions, build metadata must change nothing, and every text in a list of
 * malformed versions must be refused.
 */
#include "platform/updater/semantic_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pixmora::updater {
namespace {

// Unparsable text records a test failure but still yields a zero version, so the comparisons that
// follow can still run.
SemanticVersion parsed(const std::string& text) {
  auto version = parse_semantic_version(text);
  EXPECT_TRUE(version) << text;
  return version.value_or(SemanticVersion{});
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each version precedes the next one.
  const std::vector<std::string> ascending{
      "0.9.9",         "1.0.0-0",      "1.0.0-2",      "1.0.0-10",    "1.0.0-alpha", "1.0.0-alpha.1",
      "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",
      "1.0.6",         "1.0.7-rc.1",   "1.0.7",        "1.0.10",      "1.2.0",       "2.0.0",
      "10.0.0",        "18446744073709551615.0.0"};
  // Only neighbours are compared, and the order of the rest follows from theirs.
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(parsed(ascending[i]), parsed(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(parsed(ascending[i + 1]), parsed(ascending[i])) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(SemanticVersion, IgnoresBuildMetadata) {
  EXPECT_EQ(parsed("1.0.6+build.5"), parsed("1.0.6"));
  EXPECT_EQ(parsed("1.0.7-rc.1+x86"), parsed("1.0.7-rc.1"));
  EXPECT_EQ(parsed("1.0.6").pre_release.size(), 0u);
}

TEST(SemanticVersion, RefusesWhatIsNotASemanticVersion) {
  for (const char* text : {"", "1", "1.0", "1.0.6.1", "v1.0.6", "01.0.6", "1.00.6", "1.0.6-", "1.0.6-01",
                           "1.0.6-rc..1", "1.0.6+", "1.0.6-rc_1", " 1.0.6", "1.0.-6", "a.b.c",
                           "18446744073709551616.0.0"})
    EXPECT_FALSE(parse_semantic_version(text)) << '"' << text << '"';
}

}  // namespace
}  // namespace pixmora::updater
