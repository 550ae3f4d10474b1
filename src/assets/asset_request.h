#pragma once
// Which stored file answers a request of the web view for an application
// page. Content types are the shell's business, not this module's.
//
// Threads: pure functions of their arguments; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.h"

namespace pixmora::assets {

struct ResolvedAsset {
  std::string key;                  // the stored key that answered, with its leading "/"
  std::vector<std::uint8_t> bytes;  // the decompressed file
};

// Answers `request_path` (the path of the request address, still
// percent-encoded): one trailing "/" is dropped, the path is percent-decoded
// (invalid UTF-8 replaced), one leading "/" is dropped and an empty path
// becomes "index.html"; then the first of key, key + ".html",
// key + "/index.html" and "index.html" whose stream decompresses answers.
// Nothing when none does (only a damaged table gets there).
std::optional<ResolvedAsset> resolve_asset_request(const AssetTable& table,
                                                   std::string_view request_path);

// "%XX" with two hex digits becomes that byte; anything else, a lone "%"
// included, stays as it is. The result is raw bytes, not yet checked UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace pixmora::assets
