#pragma once
// Where a call from the page goes: refused by the access list, to one of
// the shell's extensions, or to the application's command handler. No
// toolkit here, so the decisions can be tested on their own.
//
// Threads: route_call is pure; a CallRouter is used on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/extension.h"
#include "platform/linux/invocation.h"

namespace pixmora::shell {

using AccessCheck = std::function<bool(std::string_view full_name, std::string_view window_label)>;

struct Route {
  enum class Kind { refused, extension, application };
  Kind kind = Kind::application;
  std::string extension;  // Kind::extension: the key between "plugin:" and "|"
  std::string command;    // Kind::extension: the part after "|"
};

// Names beginning "plugin:" pass `allowed` or are refused; an allowed name
// without "|" is an extension call that names no command. Every other name
// is an application command and never consults the list.
Route route_call(std::string_view name, std::string_view window_label, const AccessCheck& allowed);

// The page's error texts for refused and unknown calls.
std::string acl_refusal_text(std::string_view name);
std::string not_found_text(std::string_view name);

// Delivers each call to the place route_call names and answers it when
// nobody takes it. A handler that throws fails the call with the
// exception's text.
class CallRouter {
 public:
  CallRouter(AccessCheck allowed, CommandHandler application,
             const std::vector<std::shared_ptr<Extension>>& extensions);

  // Main thread.
  void dispatch(Invocation& call) const;

 private:
  bool deliver(const Route& route, Invocation& call) const;

  // immutable after construction
  AccessCheck allowed_;
  CommandHandler application_;
  std::map<std::string, std::shared_ptr<Extension>, std::less<>> extensions_;
};

}  // namespace pixmora::shell
