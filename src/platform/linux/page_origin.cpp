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

bool may_navigate(std::string_view uri) {
  const std::string text(uri);
  const char* scheme = g_uri_peek_scheme(text.c_str());  // lower case, interned
  if (!scheme) return false;
  const std::string_view name(scheme);
  // A frame's own document of markup; in the window, its commit is caught.
  if (name == "about") return std::string_view(text).substr(0, text.find_first_of("?#")) == "about:srcdoc";
  return name == kPageScheme || name == kFileScheme || name == "blob" || name == "data" || name == "http" ||
         name == "https";
}

bool may_show_response(bool window_document, std::string_view uri, bool view_shows_type) {
  return view_shows_type && (!window_document || is_application_page(uri));
}

bool answers_requester(std::optional<std::string_view> origin, std::optional<std::string_view> referer) {
  if (origin && *origin != kPageOrigin) return false;
  return !referer || is_application_page(*referer);
}

}  // namespace pixmora::shell
