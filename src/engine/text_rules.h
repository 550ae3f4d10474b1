#pragma once
// How the engine reads numbers and trims text in the tools' output.
#include <cstdint>
#include <optional>
#include <string_view>

namespace pixmora {

// Removes characters with the Unicode White_Space property at both ends.
std::string_view trim_white_space(std::string_view text);

// A 64-bit float, only if the whole text is an optional sign and a decimal
// number (digits with at most one point, at least one digit, optional
// exponent) or inf/infinity/nan in any case; no spaces anywhere.
std::optional<double> parse_f64(std::string_view text);

// Truncates toward zero, saturating: NaN and negatives give 0, too large
// values the type's largest.
uint64_t saturating_u64(double value);
uint32_t saturating_u32(double value);

// Decodes the UTF-8 code point at `text[i]`, advancing `i`; invalid bytes
// decode as U+FFFD one byte at a time.
char32_t next_code_point(std::string_view text, size_t& i);

// Whether Unicode classes the code point as numeric (Nd, Nl or No).
bool is_numeric_code_point(char32_t c);

}  // namespace pixmora
