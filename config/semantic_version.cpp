/*
 * Parses and prints Semantic Versioning text. parse_semantic_version first cuts off the build part
 * after the first "+", then the pre-release part after the first "-" of what is left. Each part is
 * checked by valid_identifiers, and the remaining core must split into exactly three numbers that
 * pass read_number. to_string puts the fields back together, adding "-" and "+" only for parts
 * that are not empty.
 */
#include "config/semantic_version.h"

#include <charconv>
#include <vector>

namespace pixmora::config {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A number of the version core or a numeric pre-release identifier.
bool read_number(std::string_view text, std::uint64_t& number) {
  // "0" passes but "01" does not. from_chars also fails on values that do not fit in 64 bits, such
  // as "18446744073709551616", so such a number is reported invalid instead of wrapping.
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    // A count of npos takes the rest of the text. Dots that are doubled, leading or trailing give
    // empty parts, which the callers reject.
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  for (std::string_view identifier : split_dots(text)) {
    if (identifier.empty()) return false;
    for (char c : identifier)
      if (!is_identifier_char(c)) return false;
    std::uint64_t unused;
    // Only pre-release identifiers made of digits alone must have no leading zero: "alpha.01"
    // fails but "alpha.0a" passes. A build part such as "001" is accepted.
    if (numeric_without_leading_zero && is_digits(identifier) && !read_number(identifier, unused))
      return false;
  }
  return true;
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const auto invalid = [text] { return fail("invalid semantic version \"" + std::string(text) + "\""); };
  SemanticVersion version;
  std::string_view rest = text;
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = rest.substr(plus + 1);
    if (!valid_identifiers(version.build, false)) return invalid();
    rest = rest.substr(0, plus);
  }
  // The "-" is looked for only after the build part is gone, because build metadata may contain
  // "-": "1.0.0+x-y" has no pre-release.
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = rest.substr(dash + 1);
    if (!valid_identifiers(version.pre_release, true)) return invalid();
    rest = rest.substr(0, dash);
  }
  const auto core = split_dots(rest);
  if (core.size() != 3 || !read_number(core[0], version.major) ||
      !read_number(core[1], version.minor) || !read_number(core[2], version.patch))
    return invalid();
  return version;
}

}  // namespace pixmora::config
