#pragma once
// Start-up after logging: the shell with its six extensions and the command
// table, the configuration made on its own thread, the build, and the event
// loop until the window closes.
//
// Threads: main thread only.
#include <ostream>

#include "app/config_thread.h"
#include "assets/asset_table.h"

namespace pixmora::app {

inline constexpr int kFatalStatus = 101;

struct StartupOptions {
  bool automation = false;  // lets a WebDriver session drive the window
};

// What start-up takes from the rest of the program; tests replace them.
struct StartupParts {
  ContextFactory make_context;                  // generated_context
  std::function<assets::AssetTable()> assets;   // the embedded front end
};
StartupParts program_parts();

struct StartupEnding {
  int exit_status = 0;
  bool restart = false;  // start the program again with the same arguments
};

// Runs the application to its end. Every fatal failure writes its message
// to `err` and ends with status 101.
StartupEnding run_application(const StartupOptions& options, const StartupParts& parts, std::ostream& err);

}  // namespace pixmora::app
