/*
 * Parses text into a Url with libcurl's URL parser and reads back its normalised parts, each into
 * a curl-allocated string that CurlText releases. Any curl failure, or a port text that is not a
 * 16-bit number, becomes an error that names the input.
 */
#include "config/url.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace pixmora::config {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// value changes only on success. On failure it keeps its old contents and the code is returned.
CURLUcode read_part(CURLU* url, CURLUPart part, std::string& value, unsigned flags = 0) {
  CurlText got;
  const CURLUcode code = curl_url_get(url, part, &got.text, flags);
  if (code == CURLUE_OK) value = got.text;
  return code;
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
  const auto invalid = [text](CURLUcode code) {
    return fail("invalid address \"" + std::string(text) + "\": " + curl_url_strerror(code));
  };
  UrlHandle handle(curl_url(), &curl_url_cleanup);
  if (!handle) return fail("out of memory");
  const std::string input(text);
  if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), 0); code != CURLUE_OK)
    return invalid(code);

  Url url;
  std::string port;
  struct PartSlot {
    CURLUPart part;
    std::string* value;
    unsigned flags;
  };
  // CURLU_DEFAULT_PORT makes an address without a port still yield text, such as "443" for https.
  const PartSlot slots[] = {{CURLUPART_URL, &url.text, 0},
                            {CURLUPART_SCHEME, &url.scheme, 0},
                            {CURLUPART_HOST, &url.host, 0},
                            {CURLUPART_PORT, &port, CURLU_DEFAULT_PORT},
                            {CURLUPART_PATH, &url.path, 0}};
  for (const PartSlot& slot : slots) {
    if (CURLUcode code = read_part(handle.get(), slot.part, *slot.value, slot.flags); code != CURLUE_OK)
      return invalid(code);
  }
  // The whole port text must fit the 16-bit field. Leftover characters or a value over 65535 count
  // as a bad port.
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), url.port);
  if (error != std::errc() || end != port.data() + port.size()) return invalid(CURLUE_BAD_PORT_NUMBER);
  return url;
}

}  // namespace pixmora::config
