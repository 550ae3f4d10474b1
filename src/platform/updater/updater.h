#pragma once
// Application updates: check an HTTPS manifest, download the update, verify
// its minisign signature against the configured public key, and replace the
// running executable. Knows nothing of the window or the page.
//
// Threads: every function blocks its caller and may run on any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "system/result.h"

namespace pixmora::updater {

// The largest update accepted: the executable is a few MiB stripped and
// under 40 MiB with debug information, so anything larger is not one.
inline constexpr uint64_t max_update_bytes = 128ull << 20;

// The longest a check may take, from connecting to the manifest's last byte:
// ample for the largest manifest accepted (1 MiB) on any working link.
inline constexpr std::chrono::milliseconds default_check_time_limit = std::chrono::seconds(30);

// A download ends once it receives, on average, fewer than this many bytes
// per second for the floor's period in a row: so slow a download would not
// end in any time a user waits (40 MiB at 1 KiB/s take 11 hours).
inline constexpr uint64_t default_download_floor_bytes_per_second = 1024;
inline constexpr std::chrono::seconds default_download_floor_period{30};

struct UpdateSettings {
  std::vector<std::string> endpoints;  // HTTPS addresses of the manifest
  std::string pubkey;                  // base64 of a minisign public-key file
  // Certificate authorities trusted for the transfers, as a PEM file; empty
  // means the system's store. Verification of certificate and host name is
  // on either way.
  std::filesystem::path ca_file;
  // A download larger than this is refused; lowered only by tests.
  uint64_t max_download_bytes = max_update_bytes;
  // The limits on slow servers; shortened only by tests.
  std::chrono::milliseconds check_time_limit = default_check_time_limit;
  uint64_t download_floor_bytes_per_second = default_download_floor_bytes_per_second;
  std::chrono::seconds download_floor_period = default_download_floor_period;
};

// A newer version offered by the manifest, for this platform.
struct UpdateInfo {
  std::string current_version;
  std::string version;
  std::string date;
  std::string notes;
  std::string download_url;
  std::string signature;  // base64 of a minisign signature file
  std::string raw_json;   // the manifest as fetched
};

struct DownloadEvent {
  enum class Kind { started, progress, finished };
  Kind kind = Kind::started;
  std::optional<uint64_t> content_length;  // started: absent when unknown
  uint64_t chunk_length = 0;               // progress
};

// This build's entry name in the manifest's platform table, such as
// "linux-x86_64".
std::string_view build_target();

// Fetches the endpoints in order, exactly as configured, until one answers
// with a manifest (the format is in manifest.h); nothing when it offers no
// version newer than `current_version` (semantic-version order). `target`
// names this platform's entry in the manifest. Fails with a clear text: the
// last endpoint's failure when none answers, or what is wrong with the
// manifest. Each endpoint has `settings.check_time_limit`; one that takes
// longer fails as if it did not answer. A stop request on `stop` ends the
// transfer early, as a failure.
Result<std::optional<UpdateInfo>> check_for_update(const UpdateSettings& settings,
                                                   std::string_view current_version,
                                                   std::string_view target, std::stop_token stop = {});

// Downloads the update into a temporary file beside `executable`, reporting
// started, one progress per received piece and finished, in that order, on
// the calling thread; verifies it against `settings.pubkey`, and only then
// atomically replaces `executable`, keeping its permission bits. The old
// executable stays, and the download is removed, on any failure; a file
// that fails verification is never made executable. `on_event` must not
// block for long: the transfer waits for it. A body larger than
// `settings.max_download_bytes` is refused with nothing replaced: at once
// when the server announces its length, otherwise before the piece that
// would cross the limit is written. A download slower than the settings'
// floor fails, and so does a stop request on `stop`, with nothing replaced.
Status download_and_install(const UpdateInfo& update, const UpdateSettings& settings,
                            const std::filesystem::path& executable,
                            const std::function<void(const DownloadEvent&)>& on_event,
                            std::stop_token stop = {});

}  // namespace pixmora::updater
