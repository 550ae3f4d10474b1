#include <gio/gio.h>

#include "platform/linux/extensions/arguments.h"
#include "platform/linux/extensions/extensions.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/page_scripts.h"

namespace pixmora::shell {

namespace {

// Whitespace or a control character has no place in an address, and a
// handler may take what follows a line break for an address of its own:
// "http://127.0.0.1/\nfile:///etc/passwd" would pass a pattern "http://*".
// Invisible format characters (zero-width spaces, byte-order marks, the
// bidirectional overrides) have no place either: they make an address look
// like another one ("https://example.com/\u202Efdp.exe").
bool is_single_address(std::string_view url) {
  if (!g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr)) return false;
  for (const char* at = url.data(); at != url.data() + url.size(); at = g_utf8_next_char(at)) {
    const gunichar character = g_utf8_get_char(at);
    if (g_unichar_isspace(character) || g_unichar_iscntrl(character) ||
        g_unichar_type(character) == G_UNICODE_FORMAT)
      return false;
  }
  return true;
}

// Opens addresses with the system's default handler, within the opener scope.
class OpenerExtension final : public Extension {
 public:
  std::string_view key() const override { return "opener"; }

  Status initialise(const ExtensionContext& context) override {
    scope_ = context.setup.opener_scope;
    return succeeded();
  }

  std::vector<std::string_view> page_scripts() const override { return {scripts::link_clicks}; }

  bool handle(std::string_view command, Invocation& call) override {
    if (command != "open_url") return false;
    auto url = text_argument(call, "open_url", "url");
    if (!url) return true;
    if (!is_single_address(*url) || !scope_ || !scope_(*url)) {
      call.responder.err_text("Not allowed to open url " + *url);
      return true;
    }
    GError* raw_error = nullptr;
    if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &raw_error)) {
      GErrorPtr error(raw_error);
      call.responder.err_text("Failed to open " + *url + ": " + (error ? error->message : "unknown error"));
      return true;
    }
    call.responder.ok("null");
    return true;
  }

 private:
  std::function<bool(std::string_view)> scope_;
};

}  // namespace

std::shared_ptr<Extension> make_opener_extension() { return std::make_shared<OpenerExtension>(); }

}  // namespace pixmora::shell
