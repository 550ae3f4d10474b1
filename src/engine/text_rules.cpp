/*
 * Reads tool output as text: decodes UTF-8 one code point at a time, trims Unicode white space
 * from both ends, parses floats under a strict grammar, and converts doubles to unsigned integers
 * with saturation. trim_white_space walks forward with next_code_point and backward by finding
 * each last sequence's start with last_sequence_length. parse_f64 takes the sign itself and checks
 * the grammar with is_decimal_number before std::from_chars is called, so only text that is
 * already checked reaches the conversion.
 */
#include "engine/text_rules.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <glib.h>

namespace pixmora {
namespace {

// The White_Space property's whole list, unchanged since Unicode 6.3. GLib
// has no lookup for the property, and g_unichar_isspace (separators plus
// four controls) leaves out U+000B and U+0085.
bool is_white_space(char32_t c) {
  // 0x09 to 0x0D covers tab, line feed, vertical tab, form feed and carriage return.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the UTF-8 sequence that ends at `end` (exclusive), assuming the
// text is valid UTF-8 there; 1 otherwise.
size_t last_sequence_length(std::string_view text, size_t end) {
  // end must be at least 1. The loop steps back over 10xxxxxx continuation bytes, at most three,
  // and never before index 0.
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return end - start;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // b must be lowercase ASCII. OR-ing 0x20 folds an uppercase letter onto it, for example 'I'
    // (0x49) onto 'i' (0x69).
    if ((a[i] | 0x20) != b[i]) return false;
  }
  return true;
}

bool is_decimal_number(std::string_view s) {
  size_t i = 0, digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      // A second point or any other character ends the mantissa. "1.2.3" then fails, because the
      // stop is not at 'e'.
      break;
    }
  }
  if (digits == 0) return false;
  if (i == s.size()) return true;
  if (s[i] != 'e' && s[i] != 'E') return false;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // An exponent needs at least one digit, so "1e" and "1e+" are rejected.
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

}  // namespace

char32_t next_code_point(std::string_view text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The lead byte gives the sequence length: F0 and above 4 bytes, E0 3, C0 2. A stray
  // continuation byte (80–BF) as a lead is invalid.
  const size_t extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
  // The sequence's last byte, at i + extra, must lie inside the text, otherwise it is truncated.
  if (extra == 0 || i + extra >= text.size()) {
    ++i;
    return 0xFFFD;
  }
  // 0x3F >> extra keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
  char32_t c = b0 & (0x3F >> extra);
  for (size_t k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the next call resumes at the byte that broke the
      // sequence.
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i += extra + 1;
  return c;
}

bool is_numeric_code_point(char32_t c) {
  // GLib's Unicode data, kept current with the library, not a table of our own.
  switch (g_unichar_type(c)) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string_view trim_white_space(std::string_view text) {
  for (;;) {
    if (text.empty()) return text;
    size_t i = 0;
    if (!is_white_space(next_code_point(text, i))) break;
    text.remove_prefix(i);
  }
  for (;;) {
    if (text.empty()) return text;
    // The backward step guesses the start of the last sequence. If the bytes there do not decode,
    // the result is U+FFFD, which is not white space, so trimming stops.
    const size_t len = last_sequence_length(text, text.size());
    size_t i = text.size() - len;
    if (!is_white_space(next_code_point(text, i))) break;
    text.remove_suffix(len);
  }
  return text;
}

std::optional<double> parse_f64(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  // Only one sign is taken, so "++1" leaves "+1", which is_decimal_number rejects.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  double value = 0.0;
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_case(body, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else if (is_decimal_number(body)) {
    // The grammar check leaves from_chars only unsigned decimal text, whose own leniencies never
    // come into play.
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error == std::errc::result_out_of_range) {
      // Too large a number reads as infinity, too small a one as zero.
      const size_t exponent = body.find_first_of("eE");
      // is_decimal_number guarantees a digit or sign after 'e', so exponent + 1 is in range. For
      // example, "1e400" gives infinity and "1e-400" gives 0.
      const bool tiny = exponent != std::string_view::npos && body[exponent + 1] == '-';
      value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (error != std::errc() || end != body.data() + body.size()) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  // The sign is applied last, so "-INF" gives negative infinity.
  return negative ? -value : value;
}

uint64_t saturating_u64(double value) {
  // The negated comparison also catches NaN, which compares false with everything.
  if (!(value > 0.0)) return 0;
  // 2^64 is the first double that no longer fits. Anything below it truncates into range.
  if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}

uint32_t saturating_u32(double value) {
  if (!(value > 0.0)) return 0;
  // 2^32 is the first double that no longer fits in 32 bits.
  if (value >= 4294967296.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

}  // namespace pixmora
