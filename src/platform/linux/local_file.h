#pragma once
// Opening a file for the local-file scheme and the file-access extension.
// Only regular files are served, and opening never waits on a FIFO or acts
// on a device.
//
// Threads: any thread. Both functions touch the file system, which can be
// slow or hung (a network mount), so the shell calls them off the main
// thread; what they return is then used by one thread at a time.
#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "platform/linux/gobject_ptr.h"
#include "system/file_descriptor.h"
#include "system/result.h"

namespace pixmora::shell {

// A regular file open for reading, at its start, and its status then.
struct RegularFile {
  system::FileDescriptor fd;
  struct stat status {};
};

// The failure of open_regular_file for a name that leads to something other
// than a regular file; every other failure is the system's error number.
inline constexpr int kNotARegularFile = 0;

// Opens `path` when it names a regular file (or a link to one) that can be
// read. Fails with kNotARegularFile for a folder, a FIFO, a socket or a
// device, without opening it, and with the system's error number for a
// missing or unreadable file.
Outcome<RegularFile, int> open_regular_file(const std::string& path);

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
