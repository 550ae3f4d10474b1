#pragma once
// The engine's application handle on top of the shell: events go to the
// page, folders come from the executable and the user's folders, shipped
// programs run through the external-process extension.
//
// Threads: every member may be called from any thread; attach() and
// detach() on the main thread.
#include <memory>
#include <mutex>

#include "engine/app_handle.h"
#include "platform/linux/application.h"
#include "platform/linux/extensions/external_process_extension.h"

namespace pixmora::app {

class ShellAppHandle final : public AppHandle {
 public:
  explicit ShellAppHandle(std::shared_ptr<const shell::ExternalProcessExtension> programs);

  // Events emitted while no application is attached are dropped. Once
  // detach() has returned no emit is inside the application any more, so
  // the application may be destroyed.
  void attach(shell::EventEmitter* application);
  void detach();

  void emit(std::string_view event, std::string payload_json) const override;
  std::optional<std::filesystem::path> executable_path() const override;
  std::optional<std::filesystem::path> resource_dir() const override;
  std::optional<std::filesystem::path> videos_dir() const override;
  std::optional<ShippedCommand> prepare_shipped(std::string_view program) const override;
  Result<ShippedRun> run_shipped(const ShippedCommand& command, const std::atomic<bool>& stop) const override;

 private:
  const std::shared_ptr<const shell::ExternalProcessExtension> programs_;

  // guarded by mutex_, held across each emit into the application: the
  // application only queues the event and posts a flush, so a detach on the
  // main thread waits for a worker's emit at most that long.
  mutable std::mutex mutex_;
  shell::EventEmitter* application_ = nullptr;
};

}  // namespace pixmora::app
