#include "platform/linux/page_origin.h"

#include <glib.h>

#include <memory>
#include <string>

#include "platform/linux/schemes.h"

namespace pixmora::shell {

namespace {

struct GUriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

}  // namespace

bool is_application_page(std::string_view uri) {
  const std::string text(uri);
  std::unique_ptr<GUri, GUriUnref> parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed.get());
  const char* host = g_uri_get_host(parsed.get());
  return scheme && host && std::string_view(scheme) == kPageScheme && std::string_view(host) == "localhost" &&
         g_uri_get_port(parsed.get()) == -1 && g_uri_get_userinfo(parsed.get()) == nullptr;
}

bool may_navigate(std::string_view uri) { return uri.substr(0, uri.find_first_of("?#")) != "about:blank"; }

bool may_show_response(bool window_document, std::string_view uri, bool view_shows_type) {
  return view_shows_type && (!window_document || is_application_page(uri));
}

bool answers_requester(std::optional<std::string_view> origin, std::optional<std::string_view> referer) {
  if (origin && *origin != kPageOrigin) return false;
  return !referer || is_application_page(*referer);
}

}  // namespace pixmora::shell
