#pragma once
// Reading the named arguments of an extension command. A missing argument or
// one of the wrong JSON type fails the call before the command runs.
//
// Threads: any thread; pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/linux/invocation.h"

namespace pixmora::shell {

// The error text for a missing or mistyped argument `key` of `command`.
inline std::string argument_error(std::string_view command, std::string_view key, std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: expected " +
         std::string(expected);
}

// The text argument `key`, or nothing after failing the call.
inline std::optional<std::string> text_argument(Invocation& call, std::string_view command, std::string_view key) {
  const auto found = call.args.find(key);
  if (found == call.args.end() || !found->is_string()) {
    call.responder.err_text(argument_error(command, key, "a string"));
    return std::nullopt;
  }
  return found->get<std::string>();
}

// The non-negative integer argument `key`, or nothing after failing the call.
inline std::optional<std::uint64_t> id_argument(Invocation& call, std::string_view command, std::string_view key) {
  const auto found = call.args.find(key);
  if (found == call.args.end() || !found->is_number_integer() || found->get<std::int64_t>() < 0) {
    call.responder.err_text(argument_error(command, key, "a non-negative integer"));
    return std::nullopt;
  }
  return found->get<std::uint64_t>();
}

}  // namespace pixmora::shell
