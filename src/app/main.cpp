// The program's entry: logging first, then the application until its window
// closes. The process ends here without unwinding: start-up has given the
// work still running its bounded moment to end and clean up, and whatever
// did not end in it (a job stuck in a slow write) must not hold the exit.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

#include "app/logging_setup.h"
#include "app/startup.h"
#include "engine/logging.h"
#include "platform/linux/running_executable.h"
#include "system/os_error.h"
#include "system/process_children.h"

namespace {

constexpr std::string_view kAutomationOption = "--automation";
// How long a restart waits for the children it ends.
constexpr std::chrono::milliseconds kChildrenEndBound{2000};

pixmora::app::StartupOptions parse_options(int argc, char** argv) {
  pixmora::app::StartupOptions options;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == kAutomationOption) {
      options.automation = true;
    } else {
      pixmora::engine_log().warn("ignoring unknown option {}", argv[i]);
    }
  }
  return options;
}

// Read at start: once an update has replaced the file, /proc/self/exe names
// the old, deleted program, and a restart must run the new one.
std::string executable_at_start() {
  return pixmora::shell::running_executable().value_or("/proc/self/exe").string();
}

[[noreturn]] void end_process(const pixmora::app::StartupEnding& ending, const std::string& executable, char** argv) {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  if (ending.restart) {
    // The new program keeps this one's process, so its children would stay
    // its children (a job's video tool, the web view's helpers), which it
    // never waits for.
    pixmora::system::end_all_children(kChildrenEndBound);
    ::execv(executable.c_str(), argv);
    std::cerr << "unable to restart the application: " << pixmora::system::os_error_text(errno) << std::endl;
    ::_exit(pixmora::app::kFatalStatus);
  }
  ::_exit(ending.exit_status);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string executable = executable_at_start();
  pixmora::app::setup_logging_from_environment();
  const auto options = parse_options(argc, argv);
  end_process(pixmora::app::run_application(options, pixmora::app::program_parts(), std::cerr), executable, argv);
}
