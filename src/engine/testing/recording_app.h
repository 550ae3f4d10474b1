/*
 * Implements AppHandle for tests through public optional folders that the test sets directly, and
 * each getter returns its field unchanged. Emits from job threads are appended under a mutex, and
 * events() hands the test thread a copy. Shipped programs resolve beside the executable and run as
 * real child processes.
 */
#pragma once
// An application handle for tests: records every event, resolves folders to
// what the test chose, and runs shipped programs from a folder of the
// test's own.
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/app_handle.h"
#include "system/child_process.h"
#include "system/os_error.h"

namespace pixmora::testing {

struct RecordedEvent {
  std::string name;
  std::string payload;  // the JSON text as emitted
  // Parsed on each call, and throws when the payload is not valid JSON.
  nlohmann::json json() const { return nlohmann::json::parse(payload); }
};

class RecordingApp final : public AppHandle {
 public:
  std::optional<std::filesystem::path> executable;
  std::optional<std::filesystem::path> resources;
  std::optional<std::filesystem::path> videos;

  void emit(std::string_view event, std::string payload_json) const override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
  }
  std::optional<std::filesystem::path> executable_path() const override { return executable; }
  std::optional<std::filesystem::path> resource_dir() const override { return resources; }
  std::optional<std::filesystem::path> videos_dir() const override { return videos; }
  std::optional<ShippedCommand> prepare_shipped(std::string_view program) const override {
    // With no executable, or one without a parent folder, there is no command, rather than a
    // program path relative to the current folder.
    if (!executable || !executable->has_parent_path()) return std::nullopt;
    return ShippedCommand{executable->parent_path() / program, {}};
  }
  Result<ShippedRun> run_shipped(const ShippedCommand& command, const std::atomic<bool>& stop) const override {
    auto done = system::run_unless_stopped(command.program, command.args, stop);
    // ECANCELED from the runner means `stop` ended the run, which becomes a stopped run with no
    // exit code; any other error is a failure with the system's text.
    if (!done && done.error() == ECANCELED) return ShippedRun{std::nullopt, {}, {}, /*stopped=*/true};
    if (!done) return fail(system::os_error_text(done.error()));
    return ShippedRun{done->status.code, done->stdout_bytes, done->stderr_bytes};
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  // Mutable so that the const emit override can record.
  mutable std::vector<RecordedEvent> events_;  // guarded by mutex_
};

}  // namespace pixmora::testing
