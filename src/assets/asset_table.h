#pragma once
// The embedded front end: every file of the page stored as one Brotli stream,
// with the content-security hashes of the page's script.
//
// Threads: an AssetTable is immutable after construction; every member may be
// called from any thread at the same time.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pixmora::assets {

// One entry of a content-security policy's hash list.
struct CspHash {
  enum class Kind { script, style };
  Kind kind = Kind::script;
  std::string value;  // "'sha256-" + base64 digest + "'"
};

// A stored file: its key ("/" + the path inside the front-end folder) and
// its compressed bytes, which live in program constants and are not copied.
struct StoredAsset {
  std::string key;
  std::span<const std::uint8_t> stream;
};

class AssetTable {
 public:
  AssetTable(std::vector<StoredAsset> assets, std::vector<CspHash> global_csp_hashes,
             std::map<std::string, std::vector<CspHash>> page_csp_hashes = {});

  // The file bytes for an exact key, decompressed afresh on every call
  // (nothing is cached). Nothing when the key is absent or its stream does
  // not decompress to its end.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  // The entries in their stored order.
  const std::vector<StoredAsset>& list() const { return assets_; }

  // Hashes that apply to every page (one script hash for this page).
  const std::vector<CspHash>& global_csp_hashes() const { return global_csp_hashes_; }

  // Hashes that apply to single pages, by key; empty for this page.
  const std::map<std::string, std::vector<CspHash>>& page_csp_hashes() const {
    return page_csp_hashes_;
  }

 private:
  std::vector<StoredAsset> assets_;
  std::vector<CspHash> global_csp_hashes_;
  std::map<std::string, std::vector<CspHash>> page_csp_hashes_;
};

// Decompresses one complete Brotli stream, reading and writing 4096 bytes
// at a time into a buffer that starts at the stream's size. Nothing when the
// stream is damaged or ends early. Pure; any thread.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace pixmora::assets
