#pragma once
// Opening a file for the local-file scheme. Only regular files are served,
// and opening never waits on a FIFO or acts on a device.
//
// Threads: any thread. `open_local_file` touches the file system, which can
// be slow or hung (a network mount), so the shell calls it off the main
// thread; the stream it returns is then used by one thread at a time.
#include <cstddef>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "platform/linux/gobject_ptr.h"

namespace pixmora::shell {

// How many leading bytes of a file decide its content type.
inline constexpr std::size_t kSniffLength = 4096;

struct LocalFile {
  GObjectPtr<GInputStream> stream;  // owns the open file, at its start
  gint64 length = -1;               // -1 when the system reports no size
  std::string content_type;
};

// Opens `path` when it names a regular file (or a link to one) that can be
// read; none for anything else: a missing or unreadable file, a folder, a
// FIFO, a socket or a device. Reads only the first bytes, for the type.
std::optional<LocalFile> open_local_file(const std::string& path);

}  // namespace pixmora::shell
