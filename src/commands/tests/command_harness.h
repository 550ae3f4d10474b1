#pragma once
// Calls made the way the shell makes them, with an answer channel that
// records what it was told.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/call.h"
#include "engine/locator.h"
#include "engine/testing/recording_app.h"
#include "engine/testing/video_fixture.h"

namespace pixmora::commands::testing {

struct Answered {
  enum class Kind { reply, error } kind;
  std::string value;  // the JSON text handed to the channel

  static Answered reply(std::string json_text) { return {Kind::reply, std::move(json_text)}; }
  // An error answer carries its text as a JSON string.
  static Answered error(const std::string& text) { return {Kind::error, nlohmann::json(text).dump()}; }
  bool operator==(const Answered&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Answered& answered) {
  return out << (answered.kind == Answered::Kind::reply ? "reply " : "error ") << answered.value;
}

// Everything one call's channel was told, in order.
class AnswerLog {
 public:
  void record(Answered answered) {
    {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(answered));
      threads_.push_back(std::this_thread::get_id());
    }
    answered_.notify_all();
  }

  // The first answer, waiting until there is one. The limit only keeps a
  // broken command from hanging the suite; it is no part of what is tested.
  std::optional<Answered> wait() const {
    std::unique_lock lock(mutex_);
    if (!answered_.wait_for(lock, std::chrono::minutes(2), [this] { return !answers_.empty(); })) {
      return std::nullopt;
    }
    return answers_.front();
  }

  std::vector<Answered> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

  // The thread that gave each answer.
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable answered_;
  // guarded by mutex_
  std::vector<Answered> answers_;
  std::vector<std::thread::id> threads_;
};

class RecordingAnswer final : public Answer {
 public:
  explicit RecordingAnswer(std::shared_ptr<AnswerLog> log) : log_(std::move(log)) {}
  void reply(std::string json_value) override { log_->record(Answered::reply(std::move(json_value))); }
  void error(std::string json_value) override { log_->record({Answered::Kind::error, std::move(json_value)}); }

 private:
  std::shared_ptr<AnswerLog> log_;
};

struct Dispatched {
  bool taken = false;
  std::shared_ptr<AnswerLog> answers;
};

inline Dispatched dispatch(const std::string& name, nlohmann::json args, std::shared_ptr<const AppHandle> app) {
  auto log = std::make_shared<AnswerLog>();
  Call call{name, std::move(args), std::make_unique<RecordingAnswer>(log), std::move(app)};
  return {command_dispatch(call), log};
}

// The one answer of a call that the table takes, waiting for it.
inline Answered answer_of(const std::string& name, nlohmann::json args, std::shared_ptr<const AppHandle> app) {
  Dispatched sent = dispatch(name, std::move(args), std::move(app));
  EXPECT_TRUE(sent.taken) << name;
  auto first = sent.answers->wait();
  if (!first) {
    ADD_FAILURE() << name << " was never answered";
    return Answered::error("(no answer)");
  }
  return *first;
}

inline std::shared_ptr<pixmora::testing::RecordingApp> app_in(const std::filesystem::path& folder) {
  auto app = std::make_shared<pixmora::testing::RecordingApp>();
  app->executable = folder / "pixmora";
  app->resources = folder;
  return app;
}

// A folder holding the video tool under its shipped name, as a link to the
// machine's FFmpeg, so that the locator finds it beside the executable.
class ToolFolder {
 public:
  ToolFolder() { std::filesystem::create_symlink("/usr/bin/ffmpeg", folder_ / ffmpeg_file_name()); }
  std::shared_ptr<pixmora::testing::RecordingApp> app() const { return app_in(folder_.path()); }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  pixmora::testing::TempDir folder_;
};

// Sets an environment variable (or removes it, for null) until dropped.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// With neither a tool beside the executable nor a search path that leads
// anywhere, the locator has nowhere left to look.
class NoToolAnywhere {
 public:
  NoToolAnywhere() : path_("PATH", empty_.path().c_str()) {}
  std::shared_ptr<pixmora::testing::RecordingApp> app() const { return app_in(empty_.path()); }

 private:
  pixmora::testing::TempDir empty_;
  ScopedVariable path_;
};

}  // namespace pixmora::commands::testing
