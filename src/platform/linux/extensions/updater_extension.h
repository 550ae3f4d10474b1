#pragma once
// The update extension ("updater") with its surroundings given, so that a
// test can point it at a stand-in executable and a test authority. The
// application uses make_updater_extension() of extensions.h, which passes
// the running executable and the system's certificate store.
//
// Threads: the factory may be called from any thread before the
// application is built.
#include <filesystem>
#include <memory>

#include "platform/linux/extension.h"

namespace pixmora::shell {

struct UpdaterSurroundings {
  // The program an installed update replaces.
  std::filesystem::path executable;
  // Certificate authorities trusted for the transfers; empty means the
  // system's store.
  std::filesystem::path ca_file;
};

// Commands: "check" {} → null or {rid, currentVersion, version, date, body,
// rawJson}; "download_and_install" {rid, onEvent} → null once installed,
// sending {event, data} records to the callback `onEvent` meanwhile. Both
// run on a worker thread. The settings are {endpoints: [text], pubkey: text};
// the running version is the shell's.
std::shared_ptr<Extension> make_updater_extension(UpdaterSurroundings surroundings);

}  // namespace pixmora::shell
