/*
 * Tests verify_minisign against signatures made by the minisign tool, each test in both the
 * prehashed and the legacy form. verify_minisign takes the file's path, the base64 of the whole
 * .minisig text and the base64 of the public key file, and returns success or an error text. The
 * tests change the file, the trusted comment and the key id in turn, and expect each change to be
 * caught with its own message. A separate table feeds malformed signatures and keys.
 */
#include "platform/updater/minisign_verifier.h"

#include <gtest/gtest.h>

#include "update_fixture.h"

namespace pixmora::updater {
namespace {

using namespace testing;

class MinisignVerifier : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The file is written before each test, so the changes one test makes do not reach the next.
    write_file(update_, "#!/bin/sh\necho new\n");
  }
  bool legacy() const { return GetParam(); }

  TempDir folder_;
  std::filesystem::path update_ = folder_ / "update.bin";
  // Declared after folder_, so the folder exists when the key is generated into it.
  SigningKey key_{folder_.path(), "maker"};
};

TEST_P(MinisignVerifier, AcceptsTheMakersSignature) {
  std::string signature = key_.sign(update_, legacy());
  auto verified = verify_minisign(update_, base64_of(signature), key_.pubkey_setting());
  EXPECT_TRUE(verified) << verified.error();
}

TEST_P(MinisignVerifier, RefusesAChangedFile) {
  std::string signature = key_.sign(update_, legacy());
  // The case of one letter changes, and the signature still belongs to the old bytes.
  write_file(update_, "#!/bin/sh\necho New\n");
  auto verified = verify_minisign(update_, base64_of(signature), key_.pubkey_setting());
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "the update's signature does not match the downloaded file");
}

TEST_P(MinisignVerifier, RefusesAnotherKeysSignature) {
  SigningKey other(folder_.path(), "other");
  auto verified = verify_minisign(update_, base64_of(other.sign(update_, legacy())), key_.pubkey_setting());
  ASSERT_FALSE(verified);
  EXPECT_TRUE(verified.error().starts_with("the update was signed by another key")) << verified.error();
}

TEST_P(MinisignVerifier, RefusesAChangedTrustedComment) {
  std::string signature = key_.sign(update_, legacy());
  // The search starts after the first line, which skips the untrusted comment line. 17 is the
  // length of "trusted comment: ", so "forged " lands at the start of the comment text.
  size_t comment = signature.find("trusted comment: ", signature.find('\n'));
  ASSERT_NE(comment, std::string::npos);
  signature.insert(comment + 17, "forged ");
  auto verified = verify_minisign(update_, base64_of(signature), key_.pubkey_setting());
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "the update signature's trusted comment does not verify");
}

// Another key's signature relabelled with our key id: only the key itself,
// not the id, can tell them apart.
TEST_P(MinisignVerifier, RefusesAnotherKeysSignatureUnderOurKeyId) {
  SigningKey other(folder_.path(), "other");
  // Returns the start and length of the second line, which in both the .pub file and the .minisig
  // file holds the base64 data.
  auto second_line = [](const std::string& file) {
    size_t start = file.find('\n') + 1;
    return std::pair(start, file.find('\n', start) - start);
  };
  std::string own_key = read_file(folder_ / "maker.pub");
  auto [key_at, key_size] = second_line(own_key);
  // In the decoded key, a 2-byte algorithm tag comes first, followed by the 8-byte key id.
  std::string own_id = from_base64(own_key.substr(key_at, key_size)).substr(2, 8);

  std::string signature = other.sign(update_, legacy());
  auto [line_at, line_size] = second_line(signature);
  std::string line = from_base64(signature.substr(line_at, line_size));
  // The other key's signature now claims our key id. The id check therefore passes, and only the
  // check against our key itself can fail.
  line.replace(2, 8, own_id);
  signature.replace(line_at, line_size, base64_of(line));

  auto verified = verify_minisign(update_, base64_of(signature), key_.pubkey_setting());
  ASSERT_FALSE(verified);
  // That is why the error is the mismatch text and not "signed by another key".
  EXPECT_EQ(verified.error(), "the update's signature does not match the downloaded file");
}

INSTANTIATE_TEST_SUITE_P(Forms, MinisignVerifier, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Prehashed"; });

TEST(MinisignInputs, RefusesMalformedKeysAndSignatures) {
  TempDir folder;
  auto update = folder / "update.bin";
  write_file(update, "payload");
  SigningKey key(folder.path(), "maker");
  std::string signature = key.sign(update, false);
  std::string good_key = key.pubkey_setting();
  std::string good_signature = base64_of(signature);
  // Drops the first line, the untrusted comment.
  std::string no_comment = signature.substr(signature.find('\n') + 1);
  std::string unknown_algorithm = signature;
  // This character lies in the base64 signature line, so the line stays valid base64 but decodes
  // to a different algorithm.
  unknown_algorithm[unknown_algorithm.find('\n') + 2] = 'X';  // "RU..." → "RX..."

  struct Case {
    const char* name;
    std::string signature, pubkey, error;
  } cases[] = {
      {"empty signature", "", good_key, "the update signature is not a minisign signature"},
      {"not base64", "%%%%", good_key, "the update signature is not a minisign signature"},
      {"no untrusted comment", base64_of(no_comment), good_key, "the update signature is not a minisign signature"},
      {"signature cut short", base64_of(signature.substr(0, signature.rfind("trusted"))), good_key,
       "the update signature is not a minisign signature"},
      {"unknown algorithm", base64_of(unknown_algorithm), good_key,
       "the update signature uses an unknown algorithm"},
      {"empty key", good_signature, "", "the update public key is not a minisign public key"},
      {"key is a signature", good_signature, good_signature, "the update public key is not a minisign public key"},
  };
  for (const auto& c : cases) {
    auto verified = verify_minisign(update, c.signature, c.pubkey);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace pixmora::updater
