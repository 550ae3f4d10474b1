#pragma once
// What counts as the application's own page: the app scheme's one origin,
// "app://localhost", and on it the page's one document. The window shows
// that document alone; the page's other files (its script, its images)
// load inside it, and the local-file scheme answers nobody but the origin.
//
// Threads: pure; any thread.
#include <optional>
#include <string_view>

namespace pixmora::shell {

inline constexpr std::string_view kPageOrigin = "app://localhost";

// True when `uri` is an address on the page's origin (any path, query or
// fragment). A look-alike host, a port, user information or a malformed
// address is not.
bool is_on_page_origin(std::string_view uri);

// True when `uri` is the page's document: "/index.html" on the page's
// origin, or its root, which serves it; any query or fragment. Every other
// file of the page is not.
bool is_page_document(std::string_view uri);

// Whether a navigation, in the window or a frame of the page, may start.
// Whether the window's own document would change is told only by the
// response (below). Refused here: every "about:" address but a frame's
// "about:srcdoc" (they come with no response; a frame starts out on an
// empty document and loses nothing), and every scheme the view loads
// nothing from (mailto:, tel:, unknown ones), whose failure would show the
// view's error page.
bool may_navigate(std::string_view uri);

// Whether the view may take a response: as the window's own document only
// the page's document (frames inside the page may show others), and never
// one the view cannot show, which it would save as a download.
bool may_show_response(bool window_document, std::string_view uri, bool view_shows_type);

// Whether the local-file scheme answers a request that names its requester
// by these headers. WebKit names the requester of a fetch (Origin, and
// Referer) and leaves a plain load (an image, a frame's document) unnamed;
// one named as anything but the application's page is refused. A sandboxed
// document is named "null".
bool answers_requester(std::optional<std::string_view> origin, std::optional<std::string_view> referer);

}  // namespace pixmora::shell
