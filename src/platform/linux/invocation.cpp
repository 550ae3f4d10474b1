/*
 * Implements Responder's once-only answer. All copies share one State, whose claim hands the sink
 * to the first answer and an empty sink afterwards, under a mutex. When the last copy goes
 * unanswered, State's destructor sends the dropped-call error itself. The JSON helpers dump with
 * invalid UTF-8 replaced, so a bad byte cannot make the dump throw.
 */
#include "platform/linux/invocation.h"

namespace pixmora::shell {

namespace {
constexpr std::string_view kDroppedText = "the call was dropped without an answer";
}

struct Responder::State {
  explicit State(AnswerSink s) : sink(std::move(s)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Runs when the last copy goes away. The destructor takes no lock because no other owner
  // remains.
  ~State() {
    if (!answered && sink) sink(AnswerKind::error, nlohmann::json(kDroppedText).dump());
  }

  // Takes the sink for the one answer; empty when already answered.
  AnswerSink claim() {
    std::lock_guard lock(mutex);
    if (answered) return {};
    answered = true;
    // Moving the sink out means a later claim could not reuse it even without the flag.
    return std::move(sink);
  }

  // guarded by mutex
  std::mutex mutex;
  AnswerSink sink;
  bool answered = false;
};

Responder::Responder(AnswerSink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void Responder::answer(AnswerKind kind, std::string body) const {
  // The sink runs outside the lock: it may post to the main loop.
  if (auto sink = state_->claim()) sink(kind, std::move(body));
}

void Responder::ok(std::string json_value) const { answer(AnswerKind::reply, std::move(json_value)); }

void Responder::err(std::string json_value) const { answer(AnswerKind::error, std::move(json_value)); }

void Responder::ok_bytes(std::string bytes) const { answer(AnswerKind::bytes, std::move(bytes)); }

// A non-string value is not checked here; ok passes the text on as given.
void Responder::ok_json(const nlohmann::ordered_json& value) const {
  ok(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Responder::err_text(std::string_view text) const {
  err(nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool Responder::answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

}  // namespace pixmora::shell
