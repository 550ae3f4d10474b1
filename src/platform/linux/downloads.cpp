/*
 * Refuses downloads: the context's download-started handler logs each download's address and
 * cancels it, after attaching a destination handler as a second stop.
 */
#include "platform/linux/downloads.h"

#include <spdlog/spdlog.h>

namespace pixmora::shell {

namespace {

// Should WebKit ask for a destination all the same, it gets none.
gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  // Returning TRUE claims the signal, so no other handler picks a destination.
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  spdlog::warn("the window downloads nothing: {}", uri ? uri : "");
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  webkit_download_cancel(download);
}

}  // namespace

void refuse_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace pixmora::shell
