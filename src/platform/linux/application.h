#pragma once
// The application shell: built from a ShellSetup, the registered extensions
// and one command handler; runs the GTK main loop and creates the window
// once the loop is ready.
//
// Threads: the builder, build() and run() on the main thread; emit() from
// any thread.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/extension.h"
#include "platform/linux/invocation.h"
#include "platform/linux/shell_setup.h"
#include "system/result.h"

namespace pixmora::shell {

class Application;

// Where the core's events for the page go.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // Emits an event to the page's listeners. Any thread.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

class ApplicationBuilder {
 public:
  // Extensions are initialised in the order registered, after the shell's
  // own (event, window).
  ApplicationBuilder& register_extension(std::shared_ptr<Extension> extension);
  // The handler of every call whose name does not begin "plugin:".
  ApplicationBuilder& set_command_handler(CommandHandler handler);
  // Lets a WebDriver session drive the window (an end-to-end test's option).
  ApplicationBuilder& allow_automation(bool allowed);

  // Initialises GTK and the web-view run time, the schemes, the page
  // scripts and the extensions. Fails with a text (no display, an
  // extension's initialisation).
  Result<std::unique_ptr<Application>> build(ShellSetup setup);

 private:
  std::vector<std::shared_ptr<Extension>> extensions_;
  CommandHandler handler_;
  bool automation_ = false;
};

// How the event loop ended.
struct LoopEnding {
  enum class Kind { closed, restart, setup_failed };
  Kind kind = Kind::closed;
  std::string error;  // setup_failed: why the window could not be created
};

class Application final : public EventEmitter {
 public:
  struct State;
  explicit Application(std::unique_ptr<State> state);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

  // Runs the event loop until the window closes, a restart is asked for or
  // the window cannot be created. Main thread; call once.
  LoopEnding run();

  // Gives every extension its moment to end its work in flight, after
  // run() and before the process ends; returns by `deadline` at the latest.
  // Main thread; call once.
  void shut_down(std::chrono::steady_clock::time_point deadline);

  void emit(std::string_view event, std::string payload_json) override;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace pixmora::shell
