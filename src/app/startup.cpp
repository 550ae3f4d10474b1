#include "app/startup.h"

#include <chrono>

#include "app/command_adapter.h"
#include "app/shell_app_handle.h"
#include "app/shell_setup_from_context.h"
#include "assets/embedded_assets.h"
#include "commands/running_jobs.h"
#include "engine/logging.h"
#include "platform/linux/application.h"
#include "platform/linux/extensions/extensions.h"

namespace pixmora::app {

namespace {

// How long the work still running when the loop ends gets to end: a close
// or a restart should not wait for it noticeably.
constexpr std::chrono::milliseconds kEndOfWorkBound{1500};

StartupEnding fatal(std::ostream& err, const std::string& message) {
  err << message << '\n' << std::flush;
  return {kFatalStatus, false};
}

// The process ends without unwinding, which would cut off what its workers
// do and leave their temporary files: a job's unfinished key frames, the
// updater's staged download. Both are stopped together, within one bound.
void end_work_in_flight(shell::Application& application) {
  const auto deadline = std::chrono::steady_clock::now() + kEndOfWorkBound;
  commands::running_jobs().cancel_all();
  application.shut_down(deadline);
  if (!commands::running_jobs().wait_until_ended(deadline)) {
    engine_log().warn("an extraction did not end within {} ms; the process ends all the same",
                      kEndOfWorkBound.count());
  }
}

}  // namespace

StartupParts program_parts() { return {config::generated_context, assets::embedded_assets}; }

StartupEnding run_application(const StartupOptions& options, const StartupParts& parts, std::ostream& err) {
  shell::ApplicationBuilder builder;
  auto programs = shell::make_external_process_extension();
  builder.register_extension(shell::make_updater_extension())
      .register_extension(shell::make_process_extension())
      .register_extension(programs)
      .register_extension(shell::make_opener_extension())
      .register_extension(shell::make_dialog_extension())
      .register_extension(shell::make_fs_extension());
  auto app_handle = std::make_shared<ShellAppHandle>(programs);
  builder.set_command_handler(make_command_handler(app_handle))
      .allow_automation(options.automation);

  auto context = create_context_on_config_thread(parts.make_context, parts.assets(), err);
  if (!context) {
    if (context.error().kind == ConfigThreadFailure::Kind::no_thread) return fatal(err, context.error().text);
    return fatal(err, "generated context panicked during creation");
  }
  auto shared_context = std::make_shared<const config::Context>(std::move(context.value()));

  auto application = builder.build(shell_setup_from_context(shared_context));
  if (!application) return fatal(err, "error while running application: " + application.error());

  app_handle->attach(application.value().get());
  const shell::LoopEnding ending = application.value()->run();
  app_handle->detach();
  end_work_in_flight(*application.value());
  switch (ending.kind) {
    case shell::LoopEnding::Kind::setup_failed:
      return fatal(err, "Failed to setup app: " + ending.error);
    case shell::LoopEnding::Kind::restart:
      return {0, true};
    case shell::LoopEnding::Kind::closed:
      break;
  }
  return {0, false};
}

}  // namespace pixmora::app
