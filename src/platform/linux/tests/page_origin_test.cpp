#include "platform/linux/page_origin.h"

#include <gtest/gtest.h>

#include <string>

namespace pixmora::shell {
namespace {

// The scheme and host must be exactly "app" and "localhost": an uppercase host, a longer host, a
// port, user info, another scheme or "app:" without the two slashes fails, while the path, query
// and fragment do not matter.
TEST(ApplicationPage, ItsOriginIsTheAppSchemesOneOriginOnly) {
  struct Case {
    std::string uri;
    bool page;
  } cases[] = {
      {"app://localhost/", true},
      {"app://localhost/index.html", true},
      {"app://localhost/index.html?x=1#top", true},
      {"app://localhost", true},
      {"app://localhost/favicon.svg", true},
      {"app://LOCALHOST/", false},
      {"app://localhost.example/", false},
      {"app://localhost:8080/", false},
      {"app://user@localhost/", false},
      {"app://other/", false},
      {"asset://localhost/%2Fetc%2Fpasswd", false},
      {"http://localhost/", false},
      {"file:///tmp/clip.mp4", false},
      {"about:blank", false},
      {"data:text/html,hello", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"app:localhost/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_on_page_origin(c.uri), c.page) << c.uri;
}

// Only "/", an empty path or "/index.html", with any query or fragment, names the index; a
// percent-encoded letter still counts, but a trailing slash, a doubled slash, a missing extension
// or an encoded NUL does not, even where the scheme would answer with the index.
TEST(ApplicationPage, ItsDocumentIsTheIndexAlone) {
  struct Case {
    std::string uri;
    bool document;
  } cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost/", true},
      {"app://localhost", true},
      {"app://localhost/index.html?x=1#top", true},
      {"app://localhost/?lang=zh", true},
      {"app://localhost/#top", true},
      {"app://localhost/%69ndex.html", true},
      // The page's other files, and addresses the scheme would answer with
      // the index all the same.
      {"app://localhost/favicon.svg", false},
      {"app://localhost/favicon.svg?x#y", false},
      {"app://localhost/assets/index-Cgh14pY_.js", false},
      {"app://localhost/assets/logo-BLAv-54r.png", false},
      {"app://localhost/index.html/", false},
      {"app://localhost//index.html", false},
      {"app://localhost/index", false},
      {"app://localhost/missing", false},
      {"app://localhost/index.html%00", false},
      // Not on the page's origin.
      {"app://localhost:1/index.html", false},
      {"app://user@localhost/", false},
      {"asset://localhost/index.html", false},
      {"http://localhost/index.html", false},
      {"about:srcdoc", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_page_document(c.uri), c.document) << c.uri;
}

// Navigations that load something may start and are judged later by their response; about:blank in
// any spelling or with any suffix, other about pages, and schemes with nothing to load may not.
TEST(ApplicationPage, NavigationsThatMayStart) {
  struct Case {
    std::string uri;
    bool starts;
  } cases[] = {
      {"app://localhost/index.html", true},
      // Refused by their response where it is the window's document.
      {"http://127.0.0.1:8000/", true},
      {"asset://localhost/%2Ftmp%2Fuser.html", true},
      {"https://example.invalid/", true},
      {"data:text/html,<p>x</p>", true},
      {"blob:app://localhost/4f1c2d", true},
      {"about:srcdoc", true},
      // No response would tell.
      {"about:blank", false},
      {"about:blank#top", false},
      {"about:blank?x", false},
      {"about:BLANK", false},
      {"about:%62lank", false},
      {"about:blank/", false},
      {"about:foo", false},
      {"about:", false},
      {"about:srcdoc/", false},
      // Nothing to load: the view's error page would show.
      {"foo://bar/", false},
      {"mailto:x@example.invalid", false},
      {"tel:1", false},
      {"resource:///nope", false},
      {"file:///etc/hostname", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"no scheme", false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_navigate(c.uri), c.starts) << c.uri;
}

// As the window's document only the index on the page's origin is taken, so other app files and
// other schemes are refused there; in a frame any response whose type can be shown is taken; one
// whose type cannot be shown is refused in either place.
TEST(ApplicationPage, ResponsesTheViewTakes) {
  struct Case {
    bool window_document;
    std::string uri;
    bool shows_type;
    bool taken;
  } cases[] = {
      {true, "app://localhost/index.html", true, true},
      {true, "app://localhost/", true, true},
      {true, "app://localhost/favicon.svg", true, false},
      {true, "app://localhost/assets/index-Cgh14pY_.js", true, false},
      {true, "http://127.0.0.1:8000/", true, false},
      {true, "asset://localhost/%2Ftmp%2Fscene_001.png", true, false},
      {true, "file:///tmp/clip.mp4", true, false},
      {true, "app://localhost/archive.zip", false, false},
      {false, "http://127.0.0.1:8000/", true, true},
      {false, "app://localhost/favicon.svg", true, true},
      {false, "asset://localhost/%2Ftmp%2Fuser.html", true, true},
      {false, "asset://localhost/%2Ftmp%2Fbackup.zip", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_show_response(c.window_document, c.uri, c.shows_type), c.taken)
        << c.uri << (c.window_document ? " as the window's document" : " in a frame");
  }
}

// An absent value counts as no claim, so a request with neither is answered; each value given must
// name the page's origin, the referer with any path on it, and "null", another scheme, another
// host or a port refuses the request.
TEST(ApplicationPage, AnswersOnlyRequestsNotNamedAsAnotherRequester) {
  using std::nullopt;
  struct Case {
    std::optional<std::string_view> origin;
    std::optional<std::string_view> referer;
    bool answered;
  } cases[] = {
      {"app://localhost", "app://localhost/index.html", true},
      {"app://localhost", nullopt, true},
      {nullopt, "app://localhost/", true},
      {"app://localhost", "app://localhost/favicon.svg", true},
      {nullopt, nullopt, true},
      {"null", nullopt, false},
      {"null", "app://localhost/", false},
      {"asset://localhost", nullopt, false},
      {nullopt, "asset://localhost/%2Ftmp%2Fuser.html", false},
      {"http://127.0.0.1:8000", "app://localhost/", false},
      {"app://localhost", "http://127.0.0.1:8000/", false},
      {"app://localhost:1", nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answers_requester(c.origin, c.referer), c.answered)
        << c.origin.value_or("(none)") << " " << c.referer.value_or("(none)");
  }
}

}  // namespace
}  // namespace pixmora::shell
