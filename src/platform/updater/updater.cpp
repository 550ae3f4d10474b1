/*
 * Checks for and installs application updates by putting together the transfer, manifest,
 * signature and executable-swap helpers. check_for_update tries each configured endpoint in turn,
 * with a 1 MiB limit and the check's time limit, and reads the first manifest fetched.
 * download_and_install streams the update into a staged file beside the executable and reports
 * events through on_event. It verifies the signature only once the whole body has arrived, and
 * only then swaps the executable.
 */
#include "platform/updater/updater.h"

#include "platform/updater/executable_swap.h"
#include "platform/updater/https_transfer.h"
#include "platform/updater/manifest.h"
#include "platform/updater/minisign_verifier.h"

namespace pixmora::updater {
namespace {

// A manifest is a few hundred bytes; anything near this is not one.
constexpr size_t max_manifest_bytes = 1 << 20;

}  // namespace

// Chosen at compile time: a build for any other processor fails to compile rather than asking the
// manifest for a wrong entry.
std::string_view build_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
#error "no update target for this processor"
#endif
}

Result<std::optional<UpdateInfo>> check_for_update(const UpdateSettings& settings,
                                                   std::string_view current_version,
                                                   std::string_view target, std::stop_token stop) {
  // Without this guard an empty list would skip the loop and fail with an empty text.
  if (settings.endpoints.empty()) return fail("no update endpoint is configured");
  std::string last_failure;
  for (const std::string& endpoint : settings.endpoints) {
    auto manifest = https_get_text(
        endpoint, settings.ca_file,
        TransferLimits{.max_bytes = max_manifest_bytes, .time_limit = settings.check_time_limit}, stop);
    // A failed endpoint is remembered and the next one tried; when all fail, only the last failure
    // is reported.
    if (!manifest) {
      last_failure = manifest.error();
      continue;
    }
    // The first endpoint that answers decides: an error in its manifest is returned as is, and
    // later endpoints are not tried.
    return offered_update(manifest.value(), current_version, target);
  }
  return fail(last_failure);
}

Status download_and_install(const UpdateInfo& update, const UpdateSettings& settings,
                            const std::filesystem::path& executable,
                            const std::function<void(const DownloadEvent&)>& on_event,
                            std::stop_token stop) {
  // Nothing unsigned is worth downloading.
  if (update.signature.empty()) return fail("the update has no signature");
  // StagedExecutable creates its file beside the executable, which needs a parent folder.
  if (!executable.has_parent_path()) return fail("the running executable could not be determined");
  auto staged = StagedExecutable::create(executable);
  if (!staged) return fail(staged.error());

  // Both callbacks capture staged and on_event by reference; they run only during https_get below,
  // while both are alive.
  TransferSink sink{
      [&](std::optional<uint64_t> length) {
        on_event({DownloadEvent::Kind::started, length, 0});
      },
      [&](std::span<const char> piece) -> Status {
        // A failed write ends the transfer with that failure, and no progress event is sent for
        // the piece.
        if (auto written = staged->append(piece); !written) return written;
        on_event({DownloadEvent::Kind::progress, std::nullopt, piece.size()});
        return succeeded();
      },
  };
  // Unlike the check, a download has a byte limit and a rate floor but no overall time limit.
  const TransferLimits limits{.max_bytes = settings.max_download_bytes,
                              .floor_bytes_per_second = settings.download_floor_bytes_per_second,
                              .floor_period = settings.download_floor_period};
  Status downloaded = https_get(update.download_url, settings.ca_file, limits, sink, std::move(stop));
  if (!downloaded) return downloaded;
  // Finished is reported when the body is complete but before verification, so a listener can see
  // finished and still receive a refusal.
  on_event({DownloadEvent::Kind::finished, std::nullopt, 0});

  if (auto verified = verify_minisign(staged->path(), update.signature, settings.pubkey); !verified)
    return fail("the update was refused: " + verified.error());
  // Reached only after the signature was verified.
  return staged->replace_executable();
}

}  // namespace pixmora::updater
