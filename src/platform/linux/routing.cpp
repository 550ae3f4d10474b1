/*
 * Decides where a page call goes and delivers it. Names without "plugin:" go to the application
 * handler without consulting the access check. Names with it must pass the check and are split at
 * the first "|" into an extension key and a command. CallRouter looks extensions up by key.
 * dispatch answers the call itself on refusal, on a throw, or when no handler takes it.
 */
#include "platform/linux/routing.h"

#include <exception>

namespace pixmora::shell {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}

Route route_call(std::string_view name, std::string_view window_label, const AccessCheck& allowed) {
  if (!name.starts_with(kPluginPrefix)) return {};
  // An unset check refuses every plugin call.
  if (!allowed || !allowed(name, window_label)) return {Route::Kind::refused, {}, {}};
  std::string_view rest = name.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  // "plugin:fs|read" gives extension "fs" and command "read"; "plugin:fs" gives an empty command.
  // Later bars stay in the command.
  if (bar == std::string_view::npos) return {Route::Kind::extension, std::string(rest), {}};
  return {Route::Kind::extension, std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

std::string acl_refusal_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

CallRouter::CallRouter(AccessCheck allowed, CommandHandler application,
                       const std::vector<std::shared_ptr<Extension>>& extensions)
    : allowed_(std::move(allowed)), application_(std::move(application)) {
  // With duplicate keys, emplace keeps the first extension.
  for (const auto& extension : extensions) extensions_.emplace(std::string(extension->key()), extension);
}

bool CallRouter::deliver(const Route& route, Invocation& call) const {
  if (route.kind == Route::Kind::application) return application_ && application_(call);
  const auto found = extensions_.find(route.extension);
  return found != extensions_.end() && found->second->handle(route.command, call);
}

void CallRouter::dispatch(Invocation& call) const {
  const Route route = route_call(call.name, call.window_label, allowed_);
  if (route.kind == Route::Kind::refused) {
    call.responder.err_text(acl_refusal_text(call.name));
    return;
  }
  try {
    // True means the handler took the call and answers it itself.
    if (deliver(route, call)) return;
  } catch (const std::exception& error) {
    call.responder.err_text(error.what());
    return;
  } catch (...) {
    call.responder.err_text("the command failed");
    return;
  }
  const bool is_extension = route.kind == Route::Kind::extension;
  // For "plugin:fs|zap" the text names "zap"; an application call names its whole name.
  call.responder.err_text(not_found_text(is_extension ? route.command : call.name));
}

}  // namespace pixmora::shell
