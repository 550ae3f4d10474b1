#pragma once
// Absolute URLs as the configuration's addresses are read (libcurl's parser).
#include <cstdint>
#include <string>
#include <string_view>

#include "system/result.h"

namespace pixmora::config {

struct Url {
  std::string text;    // normalised form, "http://localhost:1420/"
  std::string scheme;  // lower case
  std::string host;
  std::uint16_t port = 0;  // the explicit port, or the scheme's default
  std::string path;        // "/" at least

  bool operator==(const Url&) const = default;
};

// Parses an absolute URL with a scheme and a host. Fails with a text naming
// the address and the parser's reason. Pure; any thread.
Result<Url> parse_url(std::string_view text);

}  // namespace pixmora::config
