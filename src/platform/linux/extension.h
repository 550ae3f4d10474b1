#pragma once
// The interface between the shell and its extensions. An extension answers
// the page's calls "plugin:<key>|<command>" that passed the access list, may
// add scripts to every page, and reaches the shell only through
// ShellServices.
//
// Threads: the shell calls every member on the main thread. ShellServices
// says per member which threads may call it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "platform/linux/invocation.h"
#include "platform/linux/shell_setup.h"
#include "system/result.h"

namespace pixmora::shell {

class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // Sends `payload_json` (one JSON value) to the page's callback
  // `callback_id`, the channel a command was given. Any thread; values
  // sent by one thread arrive in order.
  virtual void send_to_callback(std::uint64_t callback_id, std::string payload_json) = 0;

  // Emits the event `event` to the page's listeners. Any thread.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // Runs `work` on the main thread on a later turn of the loop. Any thread.
  virtual void post_to_main(std::function<void()> work) = 0;

  // The main window, or null before it is created or after it closed.
  // Main thread.
  virtual GtkWindow* main_window() = 0;

  // Ends the event loop; with `restart` the application is started again
  // with the same arguments once the loop has ended. Main thread.
  virtual void end_loop(bool restart) = 0;
};

// What an extension receives once, when the application is built.
struct ExtensionContext {
  const ShellSetup& setup;
  // This extension's settings from the configuration (null when none).
  const nlohmann::json& settings;
  ShellServices& services;  // outlives every extension
};

class Extension {
 public:
  virtual ~Extension() = default;

  // The key between "plugin:" and "|" ("dialog", "updater", ...).
  virtual std::string_view key() const = 0;

  // Called once, in registration order, while the application is built;
  // a failure stops the build with its text.
  virtual Status initialise(const ExtensionContext& context) = 0;

  // Scripts added to every page at document start, in order.
  virtual std::vector<std::string_view> page_scripts() const { return {}; }

  // Takes `call` for `command` (the part after "|"). Returns false, without
  // answering, when the extension has no such command.
  virtual bool handle(std::string_view command, Invocation& call) = 0;

  // Called once after the event loop has ended, before the process ends or
  // starts again: the extension ends the work it has in flight and removes
  // what that work left on disk, returning by `deadline` at the latest.
  virtual void shut_down(std::chrono::steady_clock::time_point deadline) { (void)deadline; }
};

}  // namespace pixmora::shell
