/*
 * Implements the engine's application handle over the shell. Events reach the attached emitter
 * through a pointer guarded by a mutex, and emit() holds that lock for its whole call while
 * attach() and detach() swap the pointer under it. Folders come from the running executable and
 * the user's videos folder, and shipped programs are passed on to the shared external-process
 * extension.
 */
#include "app/shell_app_handle.h"

#include "platform/linux/running_executable.h"
#include "platform/linux/user_dirs/user_dirs.h"

namespace pixmora::app {

ShellAppHandle::ShellAppHandle(std::shared_ptr<const shell::ExternalProcessExtension> programs)
    : programs_(std::move(programs)) {}

void ShellAppHandle::attach(shell::EventEmitter* application) {
  std::lock_guard lock(mutex_);
  application_ = application;
}

void ShellAppHandle::detach() {
  std::lock_guard lock(mutex_);
  application_ = nullptr;
}

void ShellAppHandle::emit(std::string_view event, std::string payload_json) const {
  std::lock_guard lock(mutex_);
  if (application_) application_->emit(event, std::move(payload_json));
}

std::optional<std::filesystem::path> ShellAppHandle::executable_path() const { return shell::running_executable(); }

std::optional<std::filesystem::path> ShellAppHandle::resource_dir() const {
  auto executable = executable_path();
  // Without a known executable, or with a bare file name that has no folder part, there is no
  // resource folder to offer, so nothing is returned.
  if (!executable || !executable->has_parent_path()) return std::nullopt;
  return executable->parent_path();
}

std::optional<std::filesystem::path> ShellAppHandle::videos_dir() const { return platform::user_videos_dir(); }

std::optional<ShippedCommand> ShellAppHandle::prepare_shipped(std::string_view program) const {
  return programs_->prepare(program);
}

Result<ShippedRun> ShellAppHandle::run_shipped(const ShippedCommand& command, const std::atomic<bool>& stop) const {
  return programs_->run(command, stop);
}

}  // namespace pixmora::app
