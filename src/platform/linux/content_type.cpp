#include "platform/linux/content_type.h"

#include <gio/gio.h>

#include <memory>

namespace pixmora::shell {

namespace {

constexpr std::string_view kUnknown = "application/octet-stream";

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// GLib's guess from a name or from data, as a MIME type ("" when none).
std::string guess_mime(const char* name, std::string_view bytes) {
  gboolean uncertain = FALSE;
  const auto* data = reinterpret_cast<const guchar*>(bytes.data());
  GText type(g_content_type_guess(name, bytes.empty() ? nullptr : data, bytes.size(), &uncertain));
  if (!type) return {};
  GText mime(g_content_type_get_mime_type(type.get()));
  return mime ? std::string(mime.get()) : std::string();
}

// GLib reads any text as some text type (a stylesheet opening with a
// comment sniffs as C source): text only tells that it is text, and the
// name says which kind.
bool shows_only_text(std::string_view mime) { return mime.empty() || mime == kUnknown || mime.starts_with("text/"); }

}  // namespace

std::string content_type_for(std::string_view path, std::string_view bytes) {
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (path.ends_with(".js") || path.ends_with(".mjs")) return "text/javascript";
  std::string mime = guess_mime(nullptr, bytes);
  if (!shows_only_text(mime)) return mime;
  std::string by_name = guess_mime(std::string(path).c_str(), {});
  if (!by_name.empty() && by_name != kUnknown) return by_name;
  return mime.empty() ? std::string(kUnknown) : mime;
}

}  // namespace pixmora::shell
