/*
 * Runs each HTTPS GET as one blocking libcurl easy transfer on the caller's thread. configure sets
 * the HTTPS-only, verification and limit options. During the transfer, receive checks every body
 * piece against the HTTP status and the byte budget before handing it to the sink, and check_stop
 * polls the stop token. Receiving is the state shared between https_get and the write callback:
 * the first failure text it records wins over curl's result code, which transfer_failure otherwise
 * turns into one message naming the address and the cause.
 */
#include "platform/updater/https_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

namespace pixmora::updater {
namespace {

// Connecting alone may take up to this many seconds, independent of the caller's time limit; a
// chain of more than max_redirects hops ends with curl's too-many-redirects error.
constexpr long connect_timeout_seconds = 15;
constexpr long max_redirects = 5;

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

CurlHandle new_handle() {
  // curl_global_init runs once per process through call_once, so concurrent first calls from
  // several threads do not race; curl_easy_init may still return null, which https_get checks.
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlHandle(curl_easy_init(), &curl_easy_cleanup);
}

long response_code(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

std::string status_failure(const std::string& url, long code) {
  return "the update server answered HTTP " + std::to_string(code) + " for " + url;
}

std::string too_large(const std::string& url, uint64_t max_bytes) {
  return "the answer of " + url + " is larger than " + std::to_string(max_bytes) + " bytes";
}

// Lives on https_get's stack for the whole transfer and is reached from receive through
// CURLOPT_WRITEDATA; url and sink are references, so it must not outlive that call. `received`
// counts accepted bytes and never exceeds max_bytes.
struct Receiving {
  CURL* curl;
  const std::string& url;
  const TransferSink& sink;
  uint64_t max_bytes;
  bool started = false;
  uint64_t received = 0;
  std::string failure;

  void start() {
    started = true;
    // curl reports -1 when the answer carries no Content-Length, which becomes an absent length
    // for the sink.
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    sink.started(length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt);
  }
};

// libcurl's write callback; the element size is always 1, so `size` is the byte count. Returning
// anything other than `size` makes curl abort with a write error, which https_get replaces by the
// text left in `failure`.
size_t receive(char* data, size_t, size_t size, void* user) {
  auto& receiving = *static_cast<Receiving*>(user);
  // The status is read again for every piece because following a redirect changes it within one
  // transfer.
  long code = response_code(receiving.curl);
  // The body of a redirect that is being followed is not the answer.
  if (code >= 300 && code < 400) return size;
  // Any other non-2xx status fails on the first body byte, so an error page never reaches the
  // sink.
  if (code < 200 || code >= 300) {
    receiving.failure = status_failure(receiving.url, code);
    return 0;
  }
  // Without a Content-Length only the count tells a runaway body.
  if (size > receiving.max_bytes - receiving.received) {
    // The room left is compared rather than received + size, so the sum cannot overflow; with
    // max_bytes 100 and 90 received, a 20-byte piece gives 20 > 10 and is refused before the sink
    // sees any of it.
    receiving.failure = too_large(receiving.url, receiving.max_bytes);
    return 0;
  }
  receiving.received += size;
  try {
    // started is sent lazily on the first accepted piece of a 2xx body, so redirect bodies and
    // refused pieces never trigger it.
    if (!receiving.started) receiving.start();
    Status taken = receiving.sink.piece({data, size});
    if (taken) return size;
    receiving.failure = taken.error();
  } catch (const std::exception& error) {
    receiving.failure = error.what();
  } catch (...) {
    // Nothing may unwind through libcurl's frames.
    receiving.failure = "the transfer of " + receiving.url + " failed in its receiver";
  }
  return 0;
}

// Progress callback, which curl calls roughly once a second even while no data arrives; a nonzero
// return aborts with CURLE_ABORTED_BY_CALLBACK.
int check_stop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

std::string duration_text(std::chrono::milliseconds duration) {
  // Whole seconds print as seconds, anything else as milliseconds: 30000 ms gives "30 s", 1500 ms
  // gives "1500 ms"; floor_period converts from seconds, so it always prints in seconds.
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

// Which limit ended a transfer that timed out after `elapsed`: the time
// limit once it has passed; the floor once the server's TLS handshake is
// done, since until then nothing could be received; otherwise the server
// was not reached. curl counts whole milliseconds, cut short, so its time
// limit ends a transfer up to a millisecond before the limit has passed.
std::string timed_out(CURL* curl, const std::string& url, const TransferLimits& limits,
                      std::chrono::steady_clock::duration elapsed, const std::string& cause) {
  curl_off_t handshake_us = 0;
  curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &handshake_us);
  // With a 10000 ms limit, an elapsed 9999.4 ms plus the extra millisecond still counts as the
  // time limit; a zero limit means none and is skipped.
  if (limits.time_limit.count() > 0 && elapsed + std::chrono::milliseconds(1) >= limits.time_limit)
    return "the transfer of " + url + " took longer than " + duration_text(limits.time_limit);
  if (handshake_us == 0) return "cannot reach " + url + ": " + cause;
  return "the transfer of " + url + " was slower than " + std::to_string(limits.floor_bytes_per_second) +
         " bytes per second for " + duration_text(limits.floor_period);
}

std::string transfer_failure(CURL* curl, const std::string& url, const TransferLimits& limits,
                             std::chrono::steady_clock::duration elapsed, CURLcode code, const char* detail) {
  // The error buffer starts zeroed and curl writes a specific message only for some failures;
  // otherwise the generic text for the code is used.
  std::string cause = detail[0] ? detail : curl_easy_strerror(code);
  switch (code) {
    // An announced Content-Length above CURLOPT_MAXFILESIZE_LARGE ends here before any body, with
    // the same text as the counted limit in receive.
    case CURLE_FILESIZE_EXCEEDED:
      return too_large(url, limits.max_bytes);
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "refused " + url + ": only HTTPS addresses are allowed (" + cause + ")";
    case CURLE_OPERATION_TIMEDOUT:
      return timed_out(curl, url, limits, elapsed, cause);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return "cannot reach " + url + ": " + cause;
    // Only check_stop ends a transfer this way: receive's aborts surface as write errors and are
    // reported from receiving.failure first.
    case CURLE_ABORTED_BY_CALLBACK:
      return "the transfer of " + url + " was stopped";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return "the server of " + url + " is not trusted: " + cause;
    default:
      return "the transfer of " + url + " failed: " + cause;
  }
}

void configure(CURL* curl, const std::string& url, const std::filesystem::path& ca_file,
               const TransferLimits& limits, char* errors) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Refuses an announced Content-Length above the limit before any body.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(
                       std::min<uint64_t>(limits.max_bytes, std::numeric_limits<curl_off_t>::max())));
  // Both the first request and every redirect are limited to HTTPS, so a plain-HTTP address fails
  // with CURLE_UNSUPPORTED_PROTOCOL.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, max_redirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  // Keeps curl from using signals for its timeouts, since calls may run on any thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
  // A time_limit of zero leaves curl with no overall timeout, matching the no-limit meaning of
  // zero.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.time_limit.count()));
  // Clamped because long may be narrower than uint64_t.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT,
                   static_cast<long>(std::min<uint64_t>(limits.floor_bytes_per_second,
                                                        std::numeric_limits<long>::max())));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.floor_period.count()));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Pixmora-updater");
  // The buffer lives in https_get's frame and must stay valid until curl_easy_perform returns.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
}

}  // namespace

Status https_get(const std::string& url, const std::filesystem::path& ca_file, const TransferLimits& limits,
                 const TransferSink& sink, std::stop_token stop) {
  CurlHandle curl = new_handle();
  if (!curl) return fail("the transfer of " + url + " could not be set up");
  char errors[CURL_ERROR_SIZE] = {};
  configure(curl.get(), url, ca_file, limits, errors);
  Receiving receiving{curl.get(), url, sink, limits.max_bytes, false, 0, {}};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &receive);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &receiving);
  // Progress callbacks are off by default; enabling them is what lets check_stop run.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &check_stop);
  // Points at this call's own by-value stop token, which lives until perform returns.
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &stop);

  const auto start = std::chrono::steady_clock::now();
  CURLcode code = curl_easy_perform(curl.get());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The receiver's text is checked first: its aborts show up as CURLE_WRITE_ERROR, which would
  // otherwise hide the real cause.
  if (!receiving.failure.empty()) return fail(receiving.failure);
  if (code != CURLE_OK) return fail(transfer_failure(curl.get(), url, limits, elapsed, code, errors));
  long status = response_code(curl.get());
  // A non-2xx answer with an empty body never reaches receive, so the final status is checked
  // again here.
  if (status < 200 || status >= 300) return fail(status_failure(url, status));
  // An empty 2xx body never calls receive, so started is sent now, after the answer.
  if (!receiving.started) receiving.start();
  return succeeded();
}

Result<std::string> https_get_text(const std::string& url, const std::filesystem::path& ca_file,
                                   const TransferLimits& limits, std::stop_token stop) {
  // started is ignored and every piece is appended; the text stays within limits.max_bytes because
  // receive refuses pieces beyond it.
  std::string body;
  TransferSink sink{
      [](std::optional<uint64_t>) {},
      [&](std::span<const char> piece) -> Status {
        body.append(piece.data(), piece.size());
        return succeeded();
      },
  };
  if (auto got = https_get(url, ca_file, limits, sink, std::move(stop)); !got) return fail(got.error());
  return body;
}

}  // namespace pixmora::updater
