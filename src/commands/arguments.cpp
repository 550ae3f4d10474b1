#include "commands/arguments.h"

#include <limits>

namespace pixmora::commands {
namespace {

std::string type_mismatch(std::string_view expected, const nlohmann::json& value) {
  return "type must be " + std::string(expected) + ", but is " + value.type_name();
}

}  // namespace

const nlohmann::json* ArgumentReader::member(std::string_view key) {
  if (error_) return nullptr;
  const auto found = args_.is_object() ? args_.find(key) : args_.end();
  if (found == args_.end()) {
    refuse(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    return nullptr;
  }
  return &*found;
}

void ArgumentReader::refuse(std::string_view key, const std::string& reason) {
  error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + reason;
}

void ArgumentReader::read(std::string_view key, std::string& out) {
  const nlohmann::json* value = member(key);
  if (value == nullptr) return;
  if (!value->is_string()) return refuse(key, type_mismatch("string", *value));
  out = value->get<std::string>();
}

void ArgumentReader::read(std::string_view key, float& out) {
  const nlohmann::json* value = member(key);
  if (value == nullptr) return;
  if (!value->is_number()) return refuse(key, type_mismatch("number", *value));
  // Integers convert straight to float, so that large ones are rounded
  // once, not through a double first.
  if (value->is_number_unsigned()) {
    out = static_cast<float>(value->get<uint64_t>());
  } else if (value->is_number_integer()) {
    out = static_cast<float>(value->get<int64_t>());
  } else {
    // IEEE rounding (the platform's): beyond the float range an infinity.
    out = static_cast<float>(value->get<double>());
  }
}

void ArgumentReader::read(std::string_view key, uint32_t& out) {
  const nlohmann::json* value = member(key);
  if (value == nullptr) return;
  if (!value->is_number()) return refuse(key, type_mismatch("number", *value));
  constexpr int64_t kMax = std::numeric_limits<uint32_t>::max();
  // A parsed non-negative integer is held unsigned, a negative one signed;
  // one built in code may be either.
  const bool in_range = value->is_number_unsigned()  ? value->get<uint64_t>() <= uint64_t{kMax}
                        : value->is_number_integer() ? value->get<int64_t>() >= 0 && value->get<int64_t>() <= kMax
                                                     : false;
  if (!in_range) {
    return refuse(key, "number must be an integer from 0 to " + std::to_string(kMax) + ", but is " + value->dump());
  }
  out = value->get<uint32_t>();
}

}  // namespace pixmora::commands
