#pragma once
// The update extension ("updater") with its surroundings given, so that a
// test can point it at a stand-in executable. The application uses
// make_updater_extension() of extensions.h, which passes the running
// executable.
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
};

// Commands: "check" {} → null or {rid, currentVersion, version, date, body,
// rawJson}; "download_and_install" {rid, onEvent} → null once installed,
// sending {event, data} records to the callback `onEvent` meanwhile. Both
// run on a worker thread. The settings are {endpoints: [text], pubkey: text,
// caFile?: text}: `caFile`, a PEM file of the authorities trusted for the
// transfers, replaces the system's store (verification stays on either way).
// The running version is the shell's.
std::shared_ptr<Extension> make_updater_extension(UpdaterSurroundings surroundings);

}  // namespace pixmora::shell
