#pragma once
// Page-to-native calls: the script message handler "pixmora" with replies.
// The page posts {cmd, args}; every call is answered exactly once with the
// JSON text of {"ok": reply} or {"err": error} (docs/page-bridge.md), also
// when it is answered from another thread: the reply is finished on the
// main thread.
// Only the top frame of the application's own page may call. The bridge
// adds a script to that frame alone which gives every call there a key of
// this run; a call without it (from a frame inside the page, or from a view
// that navigated to any other address) is refused every command.
//
// Threads: main thread. `router` must outlive the bridge.
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/routing.h"

namespace pixmora::shell {

inline constexpr const char* kMessageHandlerName = "pixmora";

// The JSON text that answers a call: {"ok": value} or {"err": value}, with
// the value as it was written, its keys in their order, or {"bytes":
// "<base64 of the bytes>"} for a reply of raw bytes. A value the web view
// cannot carry as text (invalid UTF-8, a NUL byte: a fault of the shell)
// becomes an error text the page can read. Any thread.
std::string answer_text(AnswerKind kind, std::string body);

class ScriptBridge {
 public:
  // `page_address` gives the address of the page now shown in the window.
  ScriptBridge(WebKitUserContentManager* manager, const CallRouter& router, std::string window_label,
               std::function<std::string()> page_address);
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;
  ~ScriptBridge();

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  void receive(JSCValue* message, WebKitScriptMessageReply* reply) const;

  // immutable after construction
  WebKitUserContentManager* const manager_;  // not owned
  const std::string key_;
  WebKitUserScript* const script_;           // owned
  const CallRouter& router_;
  const std::string window_label_;
  const std::function<std::string()> page_address_;
  gulong handler_id_ = 0;
};

}  // namespace pixmora::shell
