#pragma once
// Native-to-page delivery: values for the page's callbacks are queued from
// any thread and handed to the page in batches, one evaluate_javascript per
// turn of the main loop, as window.__PIXMORA__.dispatch(the batch's JSON text).
//
// Threads: send() from any thread; attach() and detach() on the main thread.
// Values sent by one thread reach the page in the order sent.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

namespace pixmora::shell {

class PageChannel : public std::enable_shared_from_this<PageChannel> {
 public:
  PageChannel() = default;

  void send(std::uint64_t callback_id, std::string payload_json);

  // Values sent while no view is attached wait for one.
  void attach(WebKitWebView* view);
  void detach();
  // Drops values not yet delivered: they name callbacks of a page that is
  // gone, whose ids the next page reuses.
  void drop_pending();

 private:
  void schedule_flush();
  void flush();

  WebKitWebView* view_ = nullptr;  // main thread only; not owned

  // guarded by mutex_
  std::mutex mutex_;
  std::vector<std::string> pending_;
  bool flush_scheduled_ = false;
};

}  // namespace pixmora::shell
