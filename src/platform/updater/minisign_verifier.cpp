/*
 * Checks a downloaded file against a minisign signature using libsodium. The key and the signature
 * both arrive as base64 of a whole minisign file; decode_file unwraps that layer into lines, and
 * parse_public_key and parse_signature decode the inner lines into fixed-size fields.
 * verify_minisign then compares key ids, verifies the signature over the file or its BLAKE2b-512
 * hash (read through read_file), and finally verifies the global signature over the signature and
 * the trusted comment. Each step fails with its own text, and the first failure ends the check.
 */
#include "platform/updater/minisign_verifier.h"

#include <fcntl.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "system/file_descriptor.h"
#include "system/os_error.h"

namespace pixmora::updater {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t key_id_size = 8;
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

struct PublicKey {
  std::array<unsigned char, key_id_size> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// prehashed is set by the "ED" algorithm; trusted_comment holds the text after its prefix, which
// the global signature covers.
struct Signature {
  bool prehashed = false;
  std::array<unsigned char, key_id_size> key_id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

Status sodium_ready() {
  // sodium_init runs once and its result is kept in a function-local static, so a failure is
  // reported on every later call rather than retried; a return of 1 means already initialised and
  // counts as success.
  static const int state = sodium_init();
  if (state < 0) return fail("the signature library could not be initialised");
  return succeeded();
}

// `ignore` lists characters skipped anywhere in the text (line breaks of a
// wrapped setting); nothing else may follow the encoded bytes.
std::optional<Bytes> decode_base64(std::string_view text, const char* ignore) {
  // Every 4 characters decode to at most 3 bytes, plus 3 for a short tail: 56 characters give room
  // for 45 bytes; ignored characters only make the buffer larger.
  Bytes bytes(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // Decoding stops at the first character that is neither base64 nor ignored, so an `end` short of
  // the text's end rejects trailing junk.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), ignore, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The lines of a decoded key or signature file, without their line ends.
std::vector<std::string> lines_of(const Bytes& bytes) {
  std::vector<std::string> lines;
  std::string text(bytes.begin(), bytes.end());
  size_t start = 0;
  // A final line end adds no empty line: "a\nb\n" gives "a" and "b", while "a\n\nb" keeps the
  // empty middle line; a trailing \r is dropped so CRLF files parse alike.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::optional<std::vector<std::string>> decode_file(std::string_view base64, size_t min_lines) {
  // The outer layer may be wrapped over several lines; the inner lines are later decoded with
  // nothing ignored, so they must be exact.
  auto bytes = decode_base64(base64, " \t\r\n");
  if (!bytes) return std::nullopt;
  auto lines = lines_of(*bytes);
  if (lines.size() < min_lines || !lines[0].starts_with(untrusted_prefix)) return std::nullopt;
  return lines;
}

Result<PublicKey> parse_public_key(std::string_view base64) {
  constexpr std::string_view problem = "the update public key is not a minisign public key";
  auto lines = decode_file(base64, 2);
  if (!lines) return fail(std::string(problem));
  auto body = decode_base64((*lines)[1], nullptr);
  // The key line must decode to 42 bytes: "Ed", the 8-byte id and the 32-byte key.
  if (!body || body->size() != 2 + key_id_size + crypto_sign_PUBLICKEYBYTES || (*body)[0] != 'E' ||
      (*body)[1] != 'd')
    return fail(std::string(problem));
  PublicKey key;
  std::copy_n(body->begin() + 2, key_id_size, key.key_id.begin());
  std::copy_n(body->begin() + 2 + key_id_size, key.key.size(), key.key.begin());
  return key;
}

Result<Signature> parse_signature(std::string_view base64) {
  constexpr std::string_view problem = "the update signature is not a minisign signature";
  auto lines = decode_file(base64, 4);
  if (!lines || !(*lines)[2].starts_with(trusted_prefix)) return fail(std::string(problem));
  auto body = decode_base64((*lines)[1], nullptr);
  auto global = decode_base64((*lines)[3], nullptr);
  // The signature line must decode to 74 bytes ('E', the algorithm byte, the id and the 64-byte
  // signature) and the global line to exactly 64.
  if (!body || body->size() != 2 + key_id_size + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES || (*body)[0] != 'E')
    return fail(std::string(problem));
  Signature signature;
  // The second byte chooses what was signed: 'D' the file's hash, 'd' the file itself; anything
  // else is refused.
  if ((*body)[1] == 'D') {
    signature.prehashed = true;
  } else if ((*body)[1] != 'd') {
    return fail("the update signature uses an unknown algorithm");
  }
  std::copy_n(body->begin() + 2, key_id_size, signature.key_id.begin());
  std::copy_n(body->begin() + 2 + key_id_size, crypto_sign_BYTES, signature.signature.begin());
  // The prefix is cut off, because the global signature covers only the text after it.
  signature.trusted_comment = (*lines)[2].substr(trusted_prefix.size());
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

// minisign shows a key id as the hexadecimal of a little-endian number.
std::string key_id_text(const std::array<unsigned char, key_id_size>& id) {
  std::string text;
  char digits[3];
  // Bytes print from the last to the first, so an id stored as 01 02 03 04 05 06 07 08 shows as
  // 0807060504030201.
  for (size_t i = id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    text += digits;
  }
  return text;
}

// Feeds the file to `consume` in pieces.
template <class Consume>
Status read_file(const std::filesystem::path& file, Consume consume) {
  system::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail("cannot read the downloaded update: " + system::os_error_text(errno));
  std::array<unsigned char, 1 << 16> buffer;
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    // Interrupted reads are retried and a zero-byte read ends the file; each piece handed to
    // consume is at most 64 KiB.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("cannot read the downloaded update: " + system::os_error_text(errno));
    if (got == 0) return succeeded();
    consume(buffer.data(), static_cast<size_t>(got));
  }
}

// What the signature signs: the file itself, or its BLAKE2b-512 hash.
Result<Bytes> signed_message(const std::filesystem::path& file, bool prehashed) {
  Bytes message;
  // A file signed as itself is read whole into memory, since the detached verify needs the full
  // message at once.
  if (!prehashed) {
    auto read = read_file(file, [&](const unsigned char* data, size_t size) {
      message.insert(message.end(), data, data + size);
    });
    if (!read) return fail(read.error());
    return message;
  }
  // A prehashed file is streamed through an unkeyed BLAKE2b state with the maximum 64-byte output,
  // so memory stays bounded.
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  auto read = read_file(file, [&](const unsigned char* data, size_t size) {
    crypto_generichash_update(&state, data, size);
  });
  if (!read) return fail(read.error());
  message.resize(crypto_generichash_BYTES_MAX);
  crypto_generichash_final(&state, message.data(), message.size());
  return message;
}

}  // namespace

Status verify_minisign(const std::filesystem::path& file, std::string_view signature_base64,
                       std::string_view public_key_base64) {
  if (auto ready = sodium_ready(); !ready) return ready;
  auto key = parse_public_key(public_key_base64);
  if (!key) return fail(key.error());
  auto signature = parse_signature(signature_base64);
  if (!signature) return fail(signature.error());
  // Key ids are compared before the file is read, so a signature from another key fails without
  // reading it.
  if (signature->key_id != key->key_id)
    return fail("the update was signed by another key (key id " + key_id_text(signature->key_id) +
                ", expected " + key_id_text(key->key_id) + ")");

  auto message = signed_message(file, signature->prehashed);
  if (!message) return fail(message.error());
  if (crypto_sign_verify_detached(signature->signature.data(), message->data(), message->size(),
                                  key->key.data()) != 0)
    return fail("the update's signature does not match the downloaded file");

  // The global message is the 64 signature bytes followed by the trusted comment text, verified
  // under the same key, which ties the comment to this signature.
  Bytes global(signature->signature.begin(), signature->signature.end());
  global.insert(global.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
  if (crypto_sign_verify_detached(signature->global_signature.data(), global.data(), global.size(),
                                  key->key.data()) != 0)
    return fail("the update signature's trusted comment does not verify");
  return succeeded();
}

}  // namespace pixmora::updater
