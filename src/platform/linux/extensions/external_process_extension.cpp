/*
 * Runs programs that lie beside the running executable. prepare builds the program's path from the
 * executable's folder, and run hands that path to the child-process runner. run reports an
 * ECANCELED error as a stopped run and turns any other error into its text.
 */
#include "platform/linux/extensions/external_process_extension.h"

#include <cerrno>

#include "platform/linux/running_executable.h"
#include "system/child_process.h"
#include "system/os_error.h"
#include "system/utf8.h"

namespace pixmora::shell {

namespace {

// The output as collected lines, each ending with a line feed, also the last.
std::string as_lines(const std::string& bytes) {
  std::string lines = bytes;
  // For example, "a\nb" becomes "a\nb\n", and empty output stays empty.
  if (!lines.empty() && lines.back() != '\n') lines.push_back('\n');
  return lines;
}

}  // namespace

ExternalProcessExtension::ExternalProcessExtension(std::optional<std::filesystem::path> executable)
    : executable_(std::move(executable)) {}

std::optional<ShippedCommand> ExternalProcessExtension::prepare(std::string_view program) const {
  if (!executable_ || !executable_->has_parent_path()) return std::nullopt;
  return ShippedCommand{executable_->parent_path() / std::string(program), {}};
}

Result<ShippedRun> ExternalProcessExtension::run(const ShippedCommand& command, const std::atomic<bool>& stop) const {
  auto done = system::run_unless_stopped(command.program, command.args, stop);
  // ECANCELED is taken as a run ended by stop; it reports no exit code and no output.
  if (!done && done.error() == ECANCELED) return ShippedRun{std::nullopt, {}, {}, /*stopped=*/true};
  if (!done) return fail(system::os_error_text(done.error()));
  // Only stdout is made valid UTF-8; stderr keeps its raw bytes.
  return ShippedRun{done->status.code, system::lossy_utf8(as_lines(done->stdout_bytes)),
                    as_lines(done->stderr_bytes)};
}

std::shared_ptr<ExternalProcessExtension> make_external_process_extension() {
  return std::make_shared<ExternalProcessExtension>(running_executable());
}

}  // namespace pixmora::shell
