/*
 * Parses addresses with GLib's URI parser to decide what belongs to the page's origin, which
 * navigations may start and which responses the view may take. on_page_origin holds the shared
 * origin check, the public tests build on it, and answers_requester applies it to request headers.
 */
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

using UriPtr = std::unique_ptr<GUri, GUriUnref>;

// Returns the parsed address only when it is on the origin, so is_page_document reads its path
// without parsing twice; unparseable text gives null.
UriPtr on_page_origin(std::string_view uri) {
  const std::string text(uri);
  UriPtr parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return nullptr;
  const char* scheme = g_uri_get_scheme(parsed.get());
  const char* host = g_uri_get_host(parsed.get());
  // Every part must match, so an explicit port or user information fails even with the right
  // scheme and host.
  const bool on_origin = scheme && host && std::string_view(scheme) == kPageScheme &&
                         std::string_view(host) == "localhost" && g_uri_get_port(parsed.get()) == -1 &&
                         g_uri_get_userinfo(parsed.get()) == nullptr;
  return on_origin ? std::move(parsed) : nullptr;
}

}  // namespace

bool is_on_page_origin(std::string_view uri) { return on_page_origin(uri) != nullptr; }

bool is_page_document(std::string_view uri) {
  const UriPtr parsed = on_page_origin(uri);
  if (!parsed) return false;
  // The path as the app scheme reads it, percent-decoded.
  const std::string_view path = g_uri_get_path(parsed.get());
  return path.empty() || path == "/" || path == "/index.html";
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
  return view_shows_type && (!window_document || is_page_document(uri));
}

bool answers_requester(std::optional<std::string_view> origin, std::optional<std::string_view> referer) {
  // An Origin, when sent, must equal the page's origin exactly, so a sandboxed "null" fails.
  if (origin && *origin != kPageOrigin) return false;
  return !referer || is_on_page_origin(*referer);
}

}  // namespace pixmora::shell
