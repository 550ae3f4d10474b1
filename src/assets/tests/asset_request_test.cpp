/*
 * Checks the serving rules on a fixture table. A parameterised list gives request paths and the
 * key that must answer each. Hand-built tables cover damaged streams, replaced UTF-8 and a table
 * without the index page, and separate cases cover how percent_decode treats incomplete escapes.
 */
#include "assets/asset_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_assets.h"

namespace pixmora::assets {
namespace {

// Returns a fixture entry's raw compressed stream so tests can build tables from pieces; a missing
// key fails the test and yields an empty span.
std::span<const std::uint8_t> stream_of(const AssetTable& table, std::string_view key) {
  for (const StoredAsset& asset : table.list())
    if (asset.key == key) return asset.stream;
  ADD_FAILURE() << "fixture has no " << key;
  return {};
}

struct RequestCase {
  const char* request;
  const char* answered_by;
};

class ServingRules : public testing::TestWithParam<RequestCase> {};

TEST_P(ServingRules, RequestIsAnsweredByTheExpectedFile) {
  const AssetTable table = fixture_assets();
  const auto resolved = resolve_asset_request(table, GetParam().request);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->key, GetParam().answered_by);
  // Compares the bytes as well, so an answer with the right key but a different stream would fail.
  EXPECT_EQ(resolved->bytes, *table.get(GetParam().answered_by));
}

// For "//favicon.svg" only the first slash is dropped, so no key matches and the index page
// answers; "%2F" decodes to a leading slash that is then dropped.
INSTANTIATE_TEST_SUITE_P(
    Fixture, ServingRules,
    testing::Values(
        RequestCase{"/", "/index.html"},
        RequestCase{"", "/index.html"},
        RequestCase{"/index.html", "/index.html"},
        RequestCase{"/assets/index-fixture.js", "/assets/index-fixture.js"},
        RequestCase{"/assets/index-fixture.js/", "/assets/index-fixture.js"},
        RequestCase{"/assets/index%2Dfixture%2ejs", "/assets/index-fixture.js"},
        RequestCase{"%2Ffavicon.svg", "/favicon.svg"},
        RequestCase{"/assets/logo-fixture.png", "/assets/logo-fixture.png"},
        RequestCase{"/guide", "/guide.html"},
        RequestCase{"/docs", "/docs/index.html"},
        RequestCase{"/docs/", "/docs/index.html"},
        RequestCase{"/nothing/here", "/index.html"},
        RequestCase{"/assets/index-fixture.js//", "/index.html"},  // only one "/" is dropped
        RequestCase{"//favicon.svg", "/index.html"}));

TEST(ServingRules, DamagedStreamCountsAsMissingAndFallsThrough) {
  const AssetTable fixture = fixture_assets();
  const auto page = stream_of(fixture, "/guide.html");
  const std::vector<std::uint8_t> garbage = {0x1b, 0xff, 0xff, 0xff, 0xff, 0xff};
  // The truncated halves end early and the garbage stream does not decode, so each counts as
  // absent; only "/docs.html" holds a whole stream.
  const AssetTable table({{"/index.html", stream_of(fixture, "/index.html")},
                          {"/guide", garbage},
                          {"/guide.html", page.first(page.size() / 2)},
                          {"/docs", page.first(page.size() / 2)},
                          {"/docs.html", page}},
                         {});

  // "/guide" and "/guide.html" both fail to decode and "/guide/index.html" is absent, so the last
  // fallback answers.
  const auto guide = resolve_asset_request(table, "/guide");
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->key, "/index.html");

  const auto docs = resolve_asset_request(table, "/docs");
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->key, "/docs.html");
}

TEST(ServingRules, InvalidUtf8InTheDecodedPathIsReplaced) {
  const AssetTable fixture = fixture_assets();
  const AssetTable table({{"/index.html", stream_of(fixture, "/index.html")},
                          {"/a\xEF\xBF\xBD.svg", stream_of(fixture, "/favicon.svg")}},
                         {});
  // %FF decodes to a lone byte that is not valid UTF-8; the request matches only because
  // lossy_utf8 puts its replacement into the path.
  const auto resolved = resolve_asset_request(table, "/a%FF.svg");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->key, "/a\xEF\xBF\xBD.svg");
}

TEST(ServingRules, NothingAnswersWithoutTheSkeleton) {
  const AssetTable fixture = fixture_assets();
  const AssetTable table({{"/favicon.svg", stream_of(fixture, "/favicon.svg")}}, {});
  // Without "/index.html" the last fallback fails too, so an unmatched request gets nothing.
  EXPECT_FALSE(resolve_asset_request(table, "/"));
  EXPECT_FALSE(resolve_asset_request(table, "/missing"));
  EXPECT_TRUE(resolve_asset_request(table, "/favicon.svg"));
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  EXPECT_EQ(percent_decode("a%20b%2Fc%2f"), "a b/c/");
  EXPECT_EQ(percent_decode("%E4%B8%AD"), "\xE4\xB8\xAD");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%zz%4g"), "%zz%4g");
  EXPECT_EQ(percent_decode("%%41"), "%A");
}

}  // namespace
}  // namespace pixmora::assets
