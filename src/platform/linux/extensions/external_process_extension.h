#pragma once
// External processes: runs a program shipped beside the executable to
// completion. The core uses it through the application handle; it answers
// no command of the page (the access list grants the page none).
//
// Threads: prepare() and run() may be called from any thread; the shell
// calls the Extension members on the main thread.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/app_handle.h"
#include "platform/linux/extension.h"

namespace pixmora::shell {

class ExternalProcessExtension final : public Extension {
 public:
  // `executable` is the running executable; shipped programs lie beside it.
  explicit ExternalProcessExtension(std::optional<std::filesystem::path> executable);

  std::string_view key() const override { return "shell"; }
  Status initialise(const ExtensionContext&) override { return succeeded(); }
  bool handle(std::string_view, Invocation&) override { return false; }

  // A command for `program` beside the executable, without arguments;
  // nothing when the executable's folder is unknown.
  std::optional<ShippedCommand> prepare(std::string_view program) const;

  // Runs `command` to completion without a shell, blocking the caller,
  // unless `stop` is set meanwhile: the program is then killed and reaped
  // within a fraction of a second and the run reports `stopped`. Every
  // collected line of stdout and stderr ends with a line feed; stdout is
  // text with invalid UTF-8 replaced. Fails with the operating system's
  // error text when the program cannot be started.
  Result<ShippedRun> run(const ShippedCommand& command, const std::atomic<bool>& stop) const;

 private:
  const std::optional<std::filesystem::path> executable_;  // immutable
};

}  // namespace pixmora::shell
