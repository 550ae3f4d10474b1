/*
 * Adds an in-memory sink to the engine log for as long as a test holds the capture. The
 * constructor sets the engine logger to trace level and appends the sink, and the destructor
 * removes that same sink. lines() copies what was caught under the sink's mutex, keeping only the
 * level and the raw message text.
 */
#pragma once
// Captures what the engine logs while it is alive, for tests that check
// exact log lines or that no error was logged.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "engine/logging.h"

namespace pixmora::testing {

struct LogLine {
  spdlog::level::level_enum level;
  std::string text;
};

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) {
    engine_log().set_level(spdlog::level::trace);
    engine_log().sinks().push_back(sink_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() {
    auto& sinks = engine_log().sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }

  std::vector<LogLine> lines() const { return sink_->lines(); }
  // Filters a snapshot to one exact level, in logging order.
  std::vector<std::string> texts(spdlog::level::level_enum level) const {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
      if (line.level == level) out.push_back(line.text);
    }
    return out;
  }

 private:
  class Sink final : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<LogLine> lines() {
      std::lock_guard lock(this->mutex_);
      return lines_;
    }

   protected:
    // base_sink calls this with its mutex held, so push_back needs no lock of its own; the payload
    // is copied without the formatter's pattern.
    void sink_it_(const spdlog::details::log_msg& msg) override {
      lines_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

   private:
    std::vector<LogLine> lines_;
  };

  std::shared_ptr<Sink> sink_;
};

}  // namespace pixmora::testing
