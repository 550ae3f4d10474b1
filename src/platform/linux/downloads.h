#pragma once
// The window downloads nothing. A download writes a file into the user's
// folders, without a dialog, and the page may write no file at all.
//
// Threads: main thread.
#include <webkit2/webkit2.h>

namespace pixmora::shell {

// Cancels every download of `context` as it starts, before it has a
// destination or a byte to write, whatever started it: a link's download
// attribute, a response the view cannot show, a blob: or data: address.
void refuse_downloads(WebKitWebContext* context);

}  // namespace pixmora::shell
