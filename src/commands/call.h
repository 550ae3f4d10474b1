#pragma once
// One call from the page, as the shell hands it to the command table.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/app_handle.h"

namespace pixmora::commands {

// The answer side of a call. Exactly one of reply() or error() is called,
// once, from any thread.
class Answer {
 public:
  virtual ~Answer() = default;
  virtual void reply(std::string json_value) = 0;
  virtual void error(std::string json_value) = 0;
};

struct Call {
  std::string name;
  nlohmann::json args;  // one JSON object of named arguments
  std::unique_ptr<Answer> answer;
  std::shared_ptr<const AppHandle> app;
};

// The application's command handler, called on the main thread. Returns
// true when it took the call (answered, or handed to a task that will
// answer); false, leaving `call` untouched, for a name it does not know.
bool command_dispatch(Call& call);

}  // namespace pixmora::commands
