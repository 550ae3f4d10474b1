#pragma once
// One call from the page, as the shell hands it to a command handler.
//
// Threads: an Invocation is created on the main thread and handed to one
// handler there; its Responder may be copied to any thread and answered
// from there.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pixmora::shell {

// What one answer of a call is: a reply or an error, each one JSON value as
// text, or a reply of raw bytes, which the page receives as a Uint8Array.
enum class AnswerKind { reply, error, bytes };

// Receives the one answer of a call, `body` as its kind says. Called exactly
// once, from the thread that answered.
using AnswerSink = std::function<void(AnswerKind kind, std::string body)>;

// The thread-safe answer side of a call. Copies share one state: the first
// answer through any copy is delivered, later ones are ignored. When the
// last copy goes away unanswered, the call fails with a fixed text, so a
// page never waits forever on a forgotten call.
class Responder {
 public:
  explicit Responder(AnswerSink sink);

  // `json_value` must be one JSON value as text. Any thread.
  void ok(std::string json_value) const;
  void err(std::string json_value) const;
  // A reply of raw bytes (a file's content), carried as bytes, not as a
  // JSON value.
  void ok_bytes(std::string bytes) const;
  // Conveniences: a JSON value, or a plain error text sent as a JSON string.
  void ok_json(const nlohmann::ordered_json& value) const;
  void err_text(std::string_view text) const;

  // True once an answer went out. Any thread.
  bool answered() const;

 private:
  void answer(AnswerKind kind, std::string body) const;

  struct State;
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string name;            // the command's full name as the page sent it
  nlohmann::ordered_json args;  // one JSON object of named arguments, in the page's order
  std::string window_label;    // the calling window
  Responder responder;
};

// The application's command handler, called on the main thread. Returns
// true when it took the call (answered, or handed to work that will answer);
// false, without answering, for a name it does not know.
using CommandHandler = std::function<bool(Invocation&)>;

}  // namespace pixmora::shell
