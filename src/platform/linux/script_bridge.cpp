#include "platform/linux/script_bridge.h"

#include <array>
#include <memory>
#include <stdexcept>

#include <sodium.h>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/main_loop.h"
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

// The reply of one call and the bridge's own script context its value is
// made in. WebKit's context of the message may be gone by the time a long
// command answers, so none of it is kept past the signal. Only ever
// touched, and released, on the main thread.
struct ReplyTarget {
  ReplyTarget(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ReplyTarget(const ReplyTarget&) = delete;
  ReplyTarget& operator=(const ReplyTarget&) = delete;
  ~ReplyTarget() { webkit_script_message_reply_unref(reply); }

  // The page receives the answer's JSON text as a string and parses it in
  // its own realm, so the keys keep the order the core wrote them in.
  void finish(bool ok, const std::string& json_value) const {
    GObjectPtr<JSCValue> value(jsc_value_new_string(context.get(), answer_text(ok, json_value).c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }

  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> context;
};

// An answer sink that finishes the reply on the main thread: at once when
// the answer comes from there, else through the loop. The target goes with
// the posted work, so it is released on the main thread too.
AnswerSink main_thread_sink(std::unique_ptr<ReplyTarget> target) {
  std::shared_ptr<ReplyTarget> shared = std::move(target);
  return [shared](bool ok, std::string json_value) mutable {
    if (g_main_context_is_owner(g_main_context_default())) {
      shared->finish(ok, json_value);
      shared.reset();
      return;
    }
    post_to_main_loop([target = std::move(shared), ok, json = std::move(json_value)] { target->finish(ok, json); });
  };
}

struct ParsedCall {
  std::string name;
  nlohmann::json args;
  std::string key;  // empty when the call carries none
};

// The top frame's bridge posts the call's JSON text; a frame without it
// posts whatever it likes, read as JSON all the same so that its refusal
// can name the command.
std::optional<ParsedCall> parse_call(JSCValue* message) {
  GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : jsc_value_to_json(message, 0));
  if (!text) return std::nullopt;
  auto json = nlohmann::json::parse(text.get(), nullptr, /*allow_exceptions=*/false);
  if (!json.is_object() || !json.contains("cmd") || !json["cmd"].is_string()) return std::nullopt;
  nlohmann::json args = json.value("args", nlohmann::json::object());
  if (args.is_null()) args = nlohmann::json::object();
  if (!args.is_object()) return std::nullopt;
  const auto key = json.find("key");
  return ParsedCall{json["cmd"].get<std::string>(), std::move(args),
                    key != json.end() && key->is_string() ? key->get<std::string>() : std::string()};
}

}  // namespace

std::string answer_text(bool ok, const std::string& json_value) {
  if (!nlohmann::json::accept(json_value)) return answer_text(false, R"("the shell produced an invalid reply")");
  return std::string(ok ? R"({"ok":)" : R"({"err":)") + json_value + "}";
}

ScriptBridge::ScriptBridge(WebKitUserContentManager* manager, const CallRouter& router, std::string window_label,
                           std::function<std::string()> page_address)
    : manager_(manager),
      key_(make_key()),
      script_(make_script(key_)),
      router_(router),
      window_label_(std::move(window_label)),
      page_address_(std::move(page_address)),
      reply_context_(jsc_context_new()) {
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
  Responder responder(main_thread_sink(std::make_unique<ReplyTarget>(reply, reply_context_.get())));
  auto parsed = parse_call(message);
  if (!parsed) {
    responder.err_text("a call must be an object {cmd: text, args: object}");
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
