#pragma once
// What the body of a command gives back, before it becomes the call's
// answer: the reply as JSON text, or the error text.
#include <string>
#include <string_view>

#include "commands/call.h"
#include "system/result.h"

namespace pixmora::commands {

// Success: the compact JSON text of the reply. Failure: the plain error
// text, which the answer carries as a JSON string.
using CommandOutcome = Result<std::string>;

// A command body. Called with a call whose name matched the table; it reads
// the call's arguments and handle but leaves the answer to the table.
using CommandBody = CommandOutcome (*)(const Call& call);

// `text` as a JSON string; invalid UTF-8 becomes U+FFFD. Pure; any thread.
std::string json_string(std::string_view text);

}  // namespace pixmora::commands
