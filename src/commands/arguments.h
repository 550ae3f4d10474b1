#pragma once
// Decoding a long command's named arguments from the page's JSON object.
//
// Keys are read one at a time in the command's parameter order; the first
// that cannot be decoded fixes the call's error text, and every later read
// is skipped, so the error names the first failing key only. Members that no
// key names are ignored. Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pixmora::commands {

class ArgumentReader {
 public:
  ArgumentReader(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  // Text: only a JSON string.
  void read(std::string_view key, std::string& out);
  // 32-bit float: any JSON number, rounded to the nearest float.
  void read(std::string_view key, float& out);
  // Unsigned 32-bit: only a JSON integer from 0 to 4294967295; a fraction or
  // exponent (even 15.0) is refused.
  void read(std::string_view key, uint32_t& out);

  // "invalid args `KEY` for command `CMD`: " + reason, for the first key
  // that failed; none while every read succeeded.
  const std::optional<std::string>& error() const { return error_; }

 private:
  // The member named `key`, or none after recording its error (missing, or
  // an earlier key failed).
  const nlohmann::json* member(std::string_view key);
  void refuse(std::string_view key, const std::string& reason);

  const std::string_view command_;
  const nlohmann::json& args_;
  std::optional<std::string> error_;
};

}  // namespace pixmora::commands
