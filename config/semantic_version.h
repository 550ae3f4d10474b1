#pragma once
// Semantic versions (major.minor.patch, optional pre-release and build
// metadata) as the configuration's version text is read.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "system/result.h"

namespace pixmora::config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without its "-"; empty when there is none
  std::string build;        // without its "+"; empty when there is none

  bool operator==(const SemanticVersion&) const = default;
  std::string to_string() const;
};

// Reads `text` by the rules of Semantic Versioning 2.0.0: three numbers
// without leading zeros, then optionally "-" and dot-separated pre-release
// identifiers and "+" and dot-separated build identifiers. Fails with a text
// naming the version. Pure; any thread.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace pixmora::config
