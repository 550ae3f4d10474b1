#include "platform/linux/schemes.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>
#include <span>

#include <spdlog/spdlog.h>

#include "platform/linux/content_type.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/local_file.h"
#include "platform/linux/page_origin.h"

namespace pixmora::shell {

namespace {

constexpr std::string_view kFilePrefix = "asset://localhost/";

struct Header {
  const char* name;
  const char* value;
};

// Carried by every local-file answer. A user's HTML or SVG file, shown as a
// document or inside a frame, would otherwise run its scripts with an
// origin that may read any local file and send it away: sandboxed, it runs
// none and has no origin. Nor does it load anything of its own (an image
// from a server would tell it was looked at; a nested frame would show
// another local file): it shows itself alone, its own styles included. The
// policy of an image's answer does not touch the page that shows it. No
// type is guessed beyond the one given.
constexpr Header kLocalFileHeaders[] = {
    {"Content-Security-Policy", "sandbox; default-src 'none'; style-src 'unsafe-inline'"},
    {"X-Content-Type-Options", "nosniff"},
};

// Carried by every page file. The page runs only its own script files (and
// the shell's own scripts, which no policy stops): a "javascript:" address
// would replace the page's document with whatever text it evaluates to.
constexpr Header kPageFileHeaders[] = {
    {"Content-Security-Policy", "script-src 'self'"},
};

void respond(WebKitURISchemeRequest* request, int status, const std::string& content_type, GInputStream* body,
             gint64 length, std::span<const Header> extra_headers = {}) {
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The type goes into the headers too, or fetch() sees none.
  soup_message_headers_set_content_type(headers, content_type.c_str(), nullptr);
  // The page on "app" fetches from "asset": a cross-scheme read needs this,
  // and it is granted to the application's own page alone.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kPageOrigin).c_str());
  for (const auto& header : extra_headers) soup_message_headers_append(headers, header.name, header.value);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond_with_bytes(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                        const std::string& body, std::span<const Header> extra_headers = {}) {
  GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  respond(request, status, content_type, stream.get(), static_cast<gint64>(body.size()), extra_headers);
}

void respond_not_found(WebKitURISchemeRequest* request) {
  respond_with_bytes(request, 404, "text/plain", "not found", kLocalFileHeaders);
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
  const auto& setup = *static_cast<const ShellSetup*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = setup.resolve_page_file ? setup.resolve_page_file(path ? path : "") : std::nullopt;
  if (!file) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path ? path : ""));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  respond_with_bytes(request, 200, content_type_for(file->path, file->bytes), file->bytes, kPageFileHeaders);
}

// One local-file request between the main loop and the worker that opens
// the file.
struct LocalFileRequest {
  std::string path;
  std::optional<LocalFile> opened;  // written by the worker
};

void open_on_worker(GTask* task, gpointer, gpointer task_data, GCancellable*) {
  auto& pending = *static_cast<LocalFileRequest*>(task_data);
  pending.opened = open_local_file(pending.path);
  g_task_return_boolean(task, TRUE);
}

// Back on the main thread; WebKit then reads the stream by itself, a
// chunk at a time, so the file is never held in memory.
void answer_opened_file(GObject*, GAsyncResult* result, gpointer data) {
  GObjectPtr<WebKitURISchemeRequest> request(static_cast<WebKitURISchemeRequest*>(data));
  auto& pending = *static_cast<LocalFileRequest*>(g_task_get_task_data(G_TASK(result)));
  if (!pending.opened) {
    respond_not_found(request.get());
    return;
  }
  respond(request.get(), 200, pending.opened->content_type, pending.opened->stream.get(), pending.opened->length,
          kLocalFileHeaders);
}

std::optional<std::string_view> header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

bool asked_by_the_page(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (answers_requester(header(headers, "Origin"), header(headers, "Referer"))) return true;
  spdlog::warn("local file refused to {} (not the application's page)",
               header(headers, "Origin").value_or(header(headers, "Referer").value_or("?")));
  return false;
}

void serve_local_file(WebKitURISchemeRequest* request, gpointer data) {
  const auto& setup = *static_cast<const ShellSetup*>(data);
  if (!asked_by_the_page(request)) {
    respond_with_bytes(request, 403, "text/plain", "forbidden", kLocalFileHeaders);
    return;
  }
  auto path = local_file_path(webkit_uri_scheme_request_get_uri(request));
  if (!path || (setup.asset_scope && !setup.asset_scope(*path))) {
    respond_not_found(request);
    return;
  }
  // The file system may keep the opening waiting (a slow or hung mount):
  // a worker of GLib's pool opens it and the answer comes back to this loop.
  GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, answer_opened_file, g_object_ref(request)));
  auto pending = std::make_unique<LocalFileRequest>();
  pending->path = std::move(*path);
  g_task_set_task_data(task.get(), pending.release(), [](gpointer owned) {
    std::unique_ptr<LocalFileRequest> dropped(static_cast<LocalFileRequest*>(owned));
  });
  g_task_run_in_thread(task.get(), open_on_worker);
}

}  // namespace

std::optional<std::string> local_file_path(std::string_view uri) {
  if (!uri.starts_with(kFilePrefix)) return std::nullopt;
  std::string encoded(uri.substr(kFilePrefix.size()));
  // encodeURIComponent escapes "?" and "#", so bare ones start a query or fragment.
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  GCharPtr decoded(g_uri_unescape_string(encoded.c_str(), nullptr));
  if (!decoded || *decoded == '\0') return std::nullopt;
  return std::string(decoded.get());
}

void register_schemes(WebKitWebContext* context, const ShellSetup& setup) {
  auto* self = const_cast<ShellSetup*>(&setup);
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), serve_page_file, self, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kFileScheme).c_str(), serve_local_file, self, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (auto scheme : {kPageScheme, kFileScheme}) {
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

}  // namespace pixmora::shell
