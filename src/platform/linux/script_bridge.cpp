#include "platform/linux/script_bridge.h"

#include <array>
#include <memory>
#include <stdexcept>

#include <sodium.h>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/main_loop.h"
#include "platform/linux/page_json.h"
#include "platform/linux/page_origin.h"
#include "platform/linux/page_scripts.h"

namespace pixmora::shell {

namespace {

constexpr std::string_view kKeyMarker = "@PIXMORA_BRIDGE_KEY@";

// A fresh secret for this run, as text that needs no escaping in a script.
std::string make_key() {
  if (sodium_init() < 0) throw std::runtime_error("the random source is not available");
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, bytes.size() * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data());
}

// The bridge script for the top frame of the application's own page.
WebKitUserScript* make_script(const std::string& key) {
  std::string source(scripts::bridge);
  source.replace(source.find(kKeyMarker), kKeyMarker.size(), key);
  const std::string local_pages = std::string(kPageOrigin) + "/*";
  const char* const allow_list[] = {local_pages.c_str(), nullptr};
  return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
}

bool same_key(const std::string& given, const std::string& key) {
  return given.size() == key.size() && sodium_memcmp(given.data(), key.data(), key.size()) == 0;
}

// The reply of one call. It is answered through the reply's error message,
// the one answer WebKit carries as plain text, so that no script value is
// made for it in this process: WebKit serialises a reply value under a
// script context of its own, which turns the value's string into an atom
// of that context's table; once the value's own context freed the string,
// tearing WebKit's context down read the freed memory and crashed. Only
// ever touched, and released, on the main thread.
class ReplyTarget {
 public:
  explicit ReplyTarget(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
  ReplyTarget(const ReplyTarget&) = delete;
  ReplyTarget& operator=(const ReplyTarget&) = delete;
  ~ReplyTarget() { webkit_script_message_reply_unref(reply_); }

  void finish(const std::string& answer) const {
    webkit_script_message_reply_return_error_message(reply_, answer.c_str());
  }

 private:
  WebKitScriptMessageReply* const reply_;
};

// An answer sink that finishes the reply on the main thread: at once when
// the answer comes from there, else through the loop. The answer's text is
// made on the thread that answered, so a large one never holds the loop;
// the target goes with the posted work and is released on the main thread.
AnswerSink main_thread_sink(std::unique_ptr<ReplyTarget> target) {
  std::shared_ptr<ReplyTarget> shared = std::move(target);
  return [shared](AnswerKind kind, std::string body) mutable {
    std::string answer = answer_text(kind, std::move(body));
    if (g_main_context_is_owner(g_main_context_default())) {
      shared->finish(answer);
      shared.reset();
      return;
    }
    post_to_main_loop([target = std::move(shared), answer = std::move(answer)] { target->finish(answer); });
  };
}

// {"bytes":"<base64>"}, written straight into one buffer. The page decodes
// it natively (Uint8Array.fromBase64): a JSON array of the byte values cost
// its main thread about 0.2 s a MiB to parse. GLib's encoder, not the
// constant-time one of the crypto library: a file's bytes are no secret,
// and it is several times faster.
std::string bytes_answer(std::string_view bytes) {
  constexpr std::string_view opening = R"({"bytes":")";
  constexpr std::string_view closing = R"("})";
  // The most the encoder writes, as GLib gives it.
  std::string answer(opening.size() + (bytes.size() / 3 + 1) * 4 + 4 + closing.size(), '\0');
  opening.copy(answer.data(), opening.size());
  char* out = answer.data() + opening.size();
  gint state = 0;
  gint save = 0;
  const auto* data = reinterpret_cast<const guchar*>(bytes.data());
  out += g_base64_encode_step(data, bytes.size(), FALSE, out, &state, &save);
  out += g_base64_encode_close(FALSE, out, &state, &save);
  out += closing.copy(out, closing.size());
  answer.resize(static_cast<std::size_t>(out - answer.data()));
  return answer;
}

struct ParsedCall {
  std::string name;
  nlohmann::ordered_json args;
  std::string key;  // empty when the call carries none
};

constexpr std::string_view kNoCallText = "a call must be an object {cmd: text, args: object}";

// The top frame's bridge posts the call's JSON text; a frame without it
// posts whatever it likes, read as JSON all the same so that its refusal
// can name the command. Either is refused, with the reason as its error
// text, when it nests too deep for anything to walk it.
Result<ParsedCall> parse_call(JSCValue* message) {
  GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : jsc_value_to_json(message, 0));
  if (!text) return fail(std::string(kNoCallText));
  auto read = read_page_json(text.get());
  if (!read) {
    if (read.error() == PageJsonFault::not_json) return fail(std::string(kNoCallText));
    return fail("a call may nest at most " + std::to_string(kMaxPageJsonDepth) + " levels of objects and arrays");
  }
  auto& json = read.value();
  const auto cmd = json.find("cmd");
  if (cmd == json.end() || !cmd->is_string()) return fail(std::string(kNoCallText));
  const auto args = json.find("args");
  ParsedCall call{cmd->get<std::string>(), nlohmann::ordered_json::object(), std::string()};
  if (args != json.end() && !args->is_null()) call.args = std::move(*args);
  if (!call.args.is_object()) return fail(std::string(kNoCallText));
  if (const auto key = json.find("key"); key != json.end() && key->is_string()) call.key = key->get<std::string>();
  return call;
}

}  // namespace

std::string answer_text(AnswerKind kind, std::string body) {
  if (kind == AnswerKind::bytes) return bytes_answer(body);
  // Checking the whole JSON grammar here took 8 s for a file read of 60 MiB;
  // the bridge script reads a text that does not parse as an error anyway.
  if (!g_utf8_validate_len(body.data(), body.size(), nullptr)) {
    return answer_text(AnswerKind::error, R"("the shell produced an invalid reply")");
  }
  const std::string_view opening = kind == AnswerKind::reply ? R"({"ok":)" : R"({"err":)";
  std::string answer;
  answer.reserve(opening.size() + body.size() + 1);
  answer.append(opening).append(body).push_back('}');
  return answer;
}

ScriptBridge::ScriptBridge(WebKitUserContentManager* manager, const CallRouter& router, std::string window_label,
                           std::function<std::string()> page_address)
    : manager_(manager),
      key_(make_key()),
      script_(make_script(key_)),
      router_(router),
      window_label_(std::move(window_label)),
      page_address_(std::move(page_address)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kMessageHandlerName, nullptr);
  webkit_user_content_manager_add_script(manager_, script_);
  const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
  handler_id_ = g_signal_connect(manager_, signal.c_str(), G_CALLBACK(on_message), this);
}

ScriptBridge::~ScriptBridge() {
  g_signal_handler_disconnect(manager_, handler_id_);
  webkit_user_content_manager_unregister_script_message_handler(manager_, kMessageHandlerName);
  webkit_user_content_manager_remove_script(manager_, script_);
  webkit_user_script_unref(script_);
}

gboolean ScriptBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  static_cast<const ScriptBridge*>(self)->receive(message, reply);
  return TRUE;
}

void ScriptBridge::receive(JSCValue* message, WebKitScriptMessageReply* reply) const {
  Responder responder(main_thread_sink(std::make_unique<ReplyTarget>(reply)));
  auto parsed = parse_call(message);
  if (!parsed) {
    responder.err_text(parsed.error());
    return;
  }
  if (!same_key(parsed->key, key_) || !page_address_().starts_with(std::string(kPageOrigin) + "/")) {
    responder.err_text(acl_refusal_text(parsed->name));
    return;
  }
  Invocation call{std::move(parsed->name), std::move(parsed->args), window_label_, std::move(responder)};
  router_.dispatch(call);
}

}  // namespace pixmora::shell
