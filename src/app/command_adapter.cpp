#include "app/command_adapter.h"

#include "commands/call.h"

namespace pixmora::app {

namespace {

// The command table's answer side over the shell's responder; both carry
// JSON text, so nothing is re-encoded.
class ResponderAnswer final : public commands::Answer {
 public:
  explicit ResponderAnswer(shell::Responder responder) : responder_(std::move(responder)) {}
  void reply(std::string json_value) override { responder_.ok(std::move(json_value)); }
  void error(std::string json_value) override { responder_.err(std::move(json_value)); }

 private:
  shell::Responder responder_;
};

}  // namespace

shell::CommandHandler make_command_handler(std::shared_ptr<const AppHandle> app) {
  return [app = std::move(app)](shell::Invocation& invocation) {
    // The table reads its arguments by name alone: their order does not matter.
    commands::Call call{invocation.name, nlohmann::json(invocation.args),
                        std::make_unique<ResponderAnswer>(invocation.responder), app};
    return commands::command_dispatch(call);
  };
}

}  // namespace pixmora::app
