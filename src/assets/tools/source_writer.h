#pragma once
// Helpers for the build tools that turn data files into C++ sources: byte
// arrays and string literals that compile back to exactly the input bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pixmora::codegen {

// Writes `static constexpr std::uint8_t NAME[] = {...};`, 20 bytes a line.
// An empty input still yields a valid (one-byte) array so that every table
// entry can point somewhere; callers keep the true size beside it.
inline void write_byte_array(std::ostream& out, std::string_view name,
                             std::span<const std::uint8_t> bytes) {
  out << "alignas(16) static constexpr std::uint8_t " << name << "[] = {";
  if (bytes.empty()) out << "0";
  char hex[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n   ";
    std::snprintf(hex, sizeof hex, " 0x%02x,", bytes[i]);
    out << hex;
  }
  out << "\n};\n";
}

// A C++ string literal holding `text` byte for byte. Every byte outside
// printable ASCII is an octal escape, which never runs into the next
// character the way a hex escape can.
inline std::string string_literal(std::string_view text) {
  std::string literal = "\"";
  char octal[8];
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {  // '?' would risk trigraphs
      literal += static_cast<char>(c);
    } else {
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      literal += octal;
    }
  }
  literal += '"';
  return literal;
}

// Reads a whole file; throws with the path on failure (build tools only).
inline std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream content;
  content << in.rdbuf();
  const std::string text = std::move(content).str();
  return {text.begin(), text.end()};
}

// Writes `text` to `path`, replacing it; throws on failure (build tools only).
inline void write_file_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace pixmora::codegen
