/*
 * Maps a request path from the web view to a stored asset. The path is normalised, percent-decoded
 * and made valid UTF-8, then tried in order against a fixed list of candidate keys that ends with
 * the index page.
 */
#include "assets/asset_request.h"

#include <array>

#include "system/utf8.h"

namespace pixmora::assets {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The page-relative path of a request: the form the fallbacks build on.
std::string request_page_path(std::string_view request_path) {
  // Only one trailing slash is dropped, so "/docs/" becomes "docs", but a path ending in "//"
  // keeps one slash and matches no file.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = system::lossy_utf8(percent_decode(request_path));
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  return path;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the '%'. For "%%41", the first '%' finds no hex digit
    // after it and is kept, then "%41" decodes to 'A'.
    const bool escape = text[i] == '%' && i + 2 < text.size();
    const int high = escape ? hex_value(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_value(text[i + 2]) : -1;
    if (low >= 0) {
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

std::optional<ResolvedAsset> resolve_asset_request(const AssetTable& table,
                                                   std::string_view request_path) {
  const std::string path = request_page_path(request_path);
  const std::array<std::string, 4> candidates = {
      "/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (const std::string& key : candidates) {
    if (auto bytes = table.get(key)) return ResolvedAsset{key, std::move(*bytes)};
  }
  return std::nullopt;
}

}  // namespace pixmora::assets
