#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD]) and their
// precedence, so that "1.0.10" follows "1.0.9" and "2.0.0-rc.1" precedes
// "2.0.0".
//
// Threads: pure functions, callable from any thread.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixmora::updater {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  // Dot-separated pre-release identifiers; empty for a release.
  std::vector<std::string> pre_release;
  // Build metadata takes no part in precedence and is not kept.
};

// Parses the strict form: numbers without leading zeros, non-empty
// identifiers of [0-9A-Za-z-]. Nothing when `text` is not a semantic version.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence order: numbers first; a pre-release precedes its release;
// pre-release identifiers compare numerically when both are numeric,
// numeric before alphanumeric, otherwise in ASCII order, and a longer list
// follows a shorter one it begins with.
std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
inline bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
  return (a <=> b) == std::strong_ordering::equal;
}

}  // namespace pixmora::updater
