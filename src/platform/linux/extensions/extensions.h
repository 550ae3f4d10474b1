#pragma once
// The extensions that start-up registers, in the order it registers them:
// updater, process, external processes, opener, dialogs, file system. The
// shell's own extensions (event, window) are added by the shell itself.
//
// Threads: the factories may be called from any thread before the
// application is built.
#include <cstdint>
#include <memory>

#include "platform/linux/extension.h"
#include "platform/linux/extensions/external_process_extension.h"

namespace pixmora::shell {

// Application updates ("updater"): check, download, verify and install.
// Reads {endpoints, pubkey, caFile?} from its settings; sends download
// progress to the command's `onEvent` channel through
// ShellServices::send_to_callback.
std::shared_ptr<Extension> make_updater_extension();

// Process control ("process"): restart.
std::shared_ptr<Extension> make_process_extension();

// External processes ("shell"): programs shipped beside the executable, for
// the core only; the page can call none of it.
std::shared_ptr<ExternalProcessExtension> make_external_process_extension();

// Opening addresses ("opener") with the system's default handler, within the
// opener scope; adds the link-click script.
std::shared_ptr<Extension> make_opener_extension();

// Native dialogs ("dialog"): open a file or a folder, message, ask, confirm;
// adds the alert/confirm replacement script.
std::shared_ptr<Extension> make_dialog_extension();

// The most bytes the file-access extension reads of one file: far above
// anything the page reads, and a bound on what one call can cost. A file's
// bytes cross as a JSON array of numbers, about 3.7 characters a byte,
// which the page's own thread then parses at about 65 ns a byte: 60 MiB
// held the page for 5 s, four reads of 4 MiB at once hold it for about 1 s.
inline constexpr std::uintmax_t kFsReadLimit = std::uintmax_t{4} << 20;

// File access ("fs") within the fs scope. Regular files only: a folder, a
// FIFO or a device is refused without being opened. Every command runs on a
// worker and answers from there.
std::shared_ptr<Extension> make_fs_extension();

}  // namespace pixmora::shell
