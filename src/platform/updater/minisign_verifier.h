#pragma once
// Verification of minisign signatures with libsodium (Ed25519, BLAKE2b-512).
//
// Threads: callable from any thread; blocks while it reads the file.
#include <filesystem>
#include <string_view>

#include "system/result.h"

namespace pixmora::updater {

// Checks that `file` was signed by the key of `public_key_base64` (the
// base64 of a minisign public-key file: an untrusted comment line, then the
// base64 of "Ed", the 8-byte key id and the 32-byte key). `signature_base64`
// is the base64 of a minisign signature file: an untrusted comment line,
// the base64 of "Ed" (signature of the file itself) or "ED" (signature of
// its BLAKE2b-512 hash), the key id and the 64-byte signature, a trusted
// comment line, and the base64 of the global signature over the signature
// followed by the trusted comment's text. Succeeds only when the key ids
// match and both signatures verify; fails with a text saying which check
// failed.
Status verify_minisign(const std::filesystem::path& file, std::string_view signature_base64,
                       std::string_view public_key_base64);

}  // namespace pixmora::updater
