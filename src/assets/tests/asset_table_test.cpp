/*
 * Checks packed asset tables against the folders they were built from: each stored key must decode
 * to the bytes of the file at that path, and the set of keys must equal the set of files. The two
 * parameterized tests run once over the fixture table and once over the embedded table. Further
 * tests pin the embedded page's serving order, the Brotli decoder's refusal of damaged streams,
 * and exact-key lookup.
 */
#include "assets/asset_table.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "assets/embedded_assets.h"
#include "fixture_assets.h"

namespace pixmora::assets {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads in binary mode; a file that cannot be opened yields an empty vector, which then fails the
// comparison instead of throwing.
Bytes file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the CSP source form with padded standard Base64: 32 digest bytes give 44 characters, so
// "'sha256-" plus those plus "'" is 53 characters, the length checked below.
std::string expected_script_hash(const Bytes& script) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, script.data(), script.size());
  // The encoded length counts the terminating NUL, so the buffer can be handed straight to
  // std::string.
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

// One table under test: the name the test instance is shown under, the function that builds the
// table, and the folder whose files it must hold.
struct PackedFolder {
  const char* name;
  AssetTable (*table)();
  const char* folder;
};

class PackedTableTest : public testing::TestWithParam<PackedFolder> {};

TEST_P(PackedTableTest, EveryFileIsStoredAndEveryStreamDecodesToIt) {
  const AssetTable table = GetParam().table();
  const fs::path folder = GetParam().folder;
  // Disk paths become keys with a leading "/" and forward slashes; for example, a file at
  // assets/app.js under the folder becomes "/assets/app.js".
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) on_disk.insert("/" + entry.path().lexically_relative(folder).generic_string());

  std::set<std::string> stored;
  for (const StoredAsset& asset : table.list()) {
    stored.insert(asset.key);
    const auto decoded = table.get(asset.key);
    ASSERT_TRUE(decoded) << asset.key;
    // substr(1) drops the leading "/" so the key joins under the folder rather than replacing it
    // as an absolute path.
    EXPECT_EQ(*decoded, file_bytes(folder / asset.key.substr(1))) << asset.key;
  }
  EXPECT_EQ(stored, on_disk);
  ASSERT_FALSE(table.list().empty());
  EXPECT_EQ(table.list().front().key, "/index.html");
}

TEST_P(PackedTableTest, ScriptHashIsTheSha256OfTheServedScript) {
  // sodium_init returns 1 when it has already run, so any non-negative value means the hash
  // functions may be used.
  ASSERT_GE(sodium_init(), 0);
  const AssetTable table = GetParam().table();
  std::vector<std::string> expected;
  for (const StoredAsset& asset : table.list())
    if (asset.key.ends_with(".js")) expected.push_back(expected_script_hash(*table.get(asset.key)));
  ASSERT_EQ(expected.size(), 1u) << "the page is built into one script";

  ASSERT_EQ(table.global_csp_hashes().size(), 1u);
  const CspHash& hash = table.global_csp_hashes().front();
  EXPECT_EQ(hash.kind, CspHash::Kind::script);
  EXPECT_EQ(hash.value, expected.front());
  EXPECT_EQ(hash.value.size(), 53u);
  EXPECT_TRUE(table.page_csp_hashes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PackedTableTest,
    testing::Values(PackedFolder{"fixture", &fixture_assets, PIXMORA_FIXTURE_DIST},
                    PackedFolder{"embedded", &embedded_assets, PIXMORA_FRONTEND_DIST}),
    [](const testing::TestParamInfo<PackedFolder>& info) { return std::string(info.param.name); });

// The expected order of file types is fixed; a changed build that reorders or adds files fails
// here.
TEST(EmbeddedAssets, StoresThePageInItsServingOrder) {
  const AssetTable table = embedded_assets();
  std::vector<std::string> kinds;
  for (const StoredAsset& asset : table.list()) kinds.push_back(fs::path(asset.key).extension());
  // The skeleton, the logo, the script, the favicon, the stylesheet.
  EXPECT_EQ(kinds, (std::vector<std::string>{".html", ".png", ".js", ".svg", ".css"}));
  EXPECT_TRUE(table.get("/favicon.svg"));
}

// Four damaged inputs (cut short by 4 bytes, arbitrary bytes, first byte inverted, empty) must
// each decode to nothing, while the intact stream still decodes.
TEST(BrotliDecompress, DamagedStreamsDecodeToNothing) {
  const AssetTable table = fixture_assets();
  const std::span<const std::uint8_t> good = table.list().front().stream;
  // More than 8 bytes leaves a non-empty stream after the 4-byte cut.
  ASSERT_GT(good.size(), 8u);
  const Bytes garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x11, 0x22};
  Bytes flipped(good.begin(), good.end());
  flipped[0] ^= 0xff;

  EXPECT_FALSE(brotli_decompress(good.first(good.size() - 4))) << "stream cut short";
  EXPECT_FALSE(brotli_decompress(garbage));
  EXPECT_FALSE(brotli_decompress(flipped));
  EXPECT_FALSE(brotli_decompress({}));
  EXPECT_TRUE(brotli_decompress(good));
}

// Lookup is case sensitive and needs the leading "/".
TEST(AssetTableGet, LooksUpExactKeysOnly) {
  const AssetTable table = fixture_assets();
  EXPECT_TRUE(table.get("/favicon.svg"));
  EXPECT_FALSE(table.get("favicon.svg"));
  EXPECT_FALSE(table.get("/FAVICON.svg"));
  EXPECT_FALSE(table.get("/missing.png"));
}

}  // namespace
}  // namespace pixmora::assets
