#pragma once
// HTTPS transfers with libcurl: certificate and host-name verification on,
// HTTPS only (redirects too), so neither a plain-HTTP address nor a redirect
// to one is ever fetched.
//
// Threads: callable from any thread; each call blocks its caller and uses
// its own connection. The sink's functions run on the calling thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "system/result.h"

namespace pixmora::updater {

struct TransferSink {
  // Called once, before the first piece of a successful (2xx) answer, or
  // after the answer when its body is empty; absent when the server sent
  // no Content-Length.
  std::function<void(std::optional<uint64_t> content_length)> started;
  // Called for each piece of the body as it arrives; a failure stops the
  // transfer and becomes its result.
  std::function<Status(std::span<const char> piece)> piece;
};

// What a transfer accepts before it gives up, so that neither a runaway
// body nor a server that trickles its answer holds the caller for ever.
struct TransferLimits {
  uint64_t max_bytes = 0;
  // The whole transfer, connecting included; zero for no limit.
  std::chrono::milliseconds time_limit{0};
  // The transfer ends once it receives, on average, fewer than
  // `floor_bytes_per_second` for `floor_period` in a row (curl's low-speed
  // check, in whole seconds). The default ends one that stalls.
  uint64_t floor_bytes_per_second = 1;
  std::chrono::seconds floor_period{30};
};

// Fetches `url` exactly as given and streams the body of its answer into
// `sink`. `ca_file` replaces the system's certificate store when not empty.
// Fails with a text naming the address and the cause: refused (not HTTPS),
// unreachable, untrusted certificate, an HTTP status other than 2xx, a body
// larger than `limits.max_bytes` (refused before the sink sees any of it
// when the server announces its length, and before the piece that would
// cross the limit otherwise), a transfer longer than the time limit or
// slower than the floor, the sink's own failure, or a stop request on
// `stop` (seen within a second, even while the server is silent).
Status https_get(const std::string& url, const std::filesystem::path& ca_file, const TransferLimits& limits,
                 const TransferSink& sink, std::stop_token stop = {});

// The body of `url` as text; fails like `https_get`.
Result<std::string> https_get_text(const std::string& url, const std::filesystem::path& ca_file,
                                   const TransferLimits& limits, std::stop_token stop = {});

}  // namespace pixmora::updater
