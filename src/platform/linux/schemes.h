#pragma once
// The web view's two address schemes: "app" serves the page's files from the
// asset table, "asset" serves local files by path
// ("asset://localhost/" + the percent-encoded absolute path). Both are
// registered as secure and CORS-enabled.
//
// A local file is served only when it is a regular file that can be read
// (anything else is 404). It is opened on a worker and streamed to the web
// view, so neither its size nor a FIFO or a hung mount holds the main loop.
// Every local-file answer is sandboxed and never sniffed, so that a user's
// HTML or SVG file runs no script; a request that names a requester other
// than the application's page (a frame's fetch) is 403.
//
// Threads: main thread. `setup` must outlive `context`.
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "platform/linux/shell_setup.h"

namespace pixmora::shell {

inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kFileScheme = "asset";

void register_schemes(WebKitWebContext* context, const ShellSetup& setup);

// The absolute path named by a local-file address; nothing when the address
// is not one, or its percent-encoding does not decode. Pure; any thread.
std::optional<std::string> local_file_path(std::string_view uri);

}  // namespace pixmora::shell
