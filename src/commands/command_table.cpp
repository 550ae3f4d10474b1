#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/call.h"
#include "commands/command_body.h"
#include "commands/long_commands.h"
#include "commands/short_commands.h"
#include "runtime/worker_pool.h"

namespace pixmora::commands {
namespace {

enum class RunsOn {
  main_thread,  // short: answered before command_dispatch returns
  task_pool,    // long: handed to a task that answers when it ends
};

struct Command {
  std::string_view name;
  CommandBody body;
  RunsOn runs_on;
};

// Every command the page can call by name. Names match byte for byte.
constexpr std::array kCommands{
    Command{"check_ffmpeg", check_ffmpeg, RunsOn::main_thread},
    Command{"get_app_version", get_app_version, RunsOn::main_thread},
    Command{"get_default_output_dir", get_default_output_dir, RunsOn::main_thread},
    Command{"cancel_extraction", cancel_extraction, RunsOn::main_thread},
    Command{"get_video_info", get_video_info, RunsOn::task_pool},
    Command{"extract_keyframes", extract_keyframes, RunsOn::task_pool},
};

// The one boundary of every command: whatever its body throws becomes the
// call's error text, so that each call is answered exactly once.
CommandOutcome run_body(const Command& command, const Call& call) {
  try {
    return command.body(call);
  } catch (const std::exception& failure) {
    return fail(std::string(failure.what()));
  } catch (...) {
    return fail("command " + call.name + " failed");
  }
}

void run_and_answer(const Command& command, Call& call) {
  CommandOutcome outcome = run_body(command, call);
  if (outcome) {
    call.answer->reply(std::move(outcome.value()));
  } else {
    call.answer->error(json_string(outcome.error()));
  }
}

}  // namespace

std::string json_string(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool command_dispatch(Call& call) {
  const auto command = std::ranges::find(kCommands, call.name, &Command::name);
  if (command == kCommands.end()) return false;
  if (command->runs_on == RunsOn::main_thread) {
    run_and_answer(*command, call);
  } else {
    runtime::task_pool().submit([command, taken = std::move(call)]() mutable { run_and_answer(*command, taken); });
  }
  return true;
}

}  // namespace pixmora::commands
