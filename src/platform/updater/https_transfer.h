#pragma once
// HTTPS transfers with libcurl: certificate and host-name verification on,
// HTTPS only (redirects too), so neither a plain-HTTP address nor a redirect
// to one is ever fetched.
//
// Threads: callable from any thread; each call blocks its caller and uses
// its own connection. The sink's functions run on the calling thread.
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

// Fetches `url` exactly as given and streams the body of its answer into
// `sink`. `ca_file` replaces the system's certificate store when not empty.
// Fails with a text naming the address and the cause: refused (not HTTPS),
// unreachable, untrusted certificate, an HTTP status other than 2xx, a body
// larger than `max_bytes` (refused before the sink sees any of it when the
// server announces its length, and before the piece that would cross the
// limit otherwise), the sink's own failure, or a stop request on `stop`
// (seen within a second, even while the server is silent).
Status https_get(const std::string& url, const std::filesystem::path& ca_file, uint64_t max_bytes,
                 const TransferSink& sink, std::stop_token stop = {});

// The body of `url` as text; fails like `https_get`.
Result<std::string> https_get_text(const std::string& url, const std::filesystem::path& ca_file,
                                   size_t max_bytes, std::stop_token stop = {});

}  // namespace pixmora::updater
