#pragma once
// The engine's one seam to the application shell. The engine never sees the
// window, the page or the toolkit: it emits events, asks for folders and runs
// shipped programs through this interface, and tests give it a recording one.
//
// Threads: every member may be called from any thread at any time.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/result.h"

namespace pixmora {

// A prepared command for a program shipped beside the executable.
struct ShippedCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
};

// How a shipped program ended. Each collected line of its output ends with
// a line feed.
struct ShippedRun {
  std::optional<int> exit_code;  // absent when a signal ended it
  std::string stdout_text;
  std::string stderr_bytes;
  bool stopped = false;  // killed for the caller's stop flag; nothing collected
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Delivers `payload_json` (one JSON value) to the page as event `event`.
  // Never fails from the caller's view: a failure to deliver is dropped.
  virtual void emit(std::string_view event, std::string payload_json) const = 0;

  // The running executable's path, when it can be determined.
  virtual std::optional<std::filesystem::path> executable_path() const = 0;

  // The application's resource folder, when it can be resolved.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;

  // The user's Videos folder, when the user has a home folder.
  virtual std::optional<std::filesystem::path> videos_dir() const = 0;

  // A command for `program` beside the executable, without arguments;
  // absent when the executable's folder cannot be determined.
  virtual std::optional<ShippedCommand> prepare_shipped(std::string_view program) const = 0;

  // Runs a prepared command to completion (no shell, arguments as argv)
  // unless `stop` is set meanwhile: the flag is looked at every fraction of
  // a second, and once it is set the program is killed and reaped and the
  // run reports `stopped`. Blocks the calling thread; fails with the error
  // text when the program cannot be started.
  virtual Result<ShippedRun> run_shipped(const ShippedCommand& command, const std::atomic<bool>& stop) const = 0;
};

}  // namespace pixmora
