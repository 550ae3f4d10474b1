#include "platform/linux/page_channel.h"

#include <nlohmann/json.hpp>

#include "platform/linux/main_loop.h"

namespace pixmora::shell {

void PageChannel::send(std::uint64_t callback_id, std::string payload_json) {
  bool needs_flush = false;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back("{\"callback\":" + std::to_string(callback_id) + ",\"payload\":" + payload_json + "}");
    needs_flush = !flush_scheduled_;
    flush_scheduled_ = true;
  }
  // Posting happens outside the lock: a loop turn that flushes needs it.
  if (needs_flush) schedule_flush();
}

void PageChannel::attach(WebKitWebView* view) {
  view_ = view;
  bool needs_flush = false;
  {
    std::lock_guard lock(mutex_);
    needs_flush = !pending_.empty() && !flush_scheduled_;
    flush_scheduled_ = flush_scheduled_ || needs_flush;
  }
  if (needs_flush) schedule_flush();
}

void PageChannel::detach() { view_ = nullptr; }

void PageChannel::drop_pending() {
  std::lock_guard lock(mutex_);
  pending_.clear();
}

void PageChannel::schedule_flush() {
  post_to_main_loop([self = shared_from_this()] { self->flush(); });
}

void PageChannel::flush() {
  std::vector<std::string> batch;
  {
    std::lock_guard lock(mutex_);
    flush_scheduled_ = false;
    if (!view_) return;  // kept for the view that attaches next
    batch.swap(pending_);
  }
  if (batch.empty()) return;
  std::string batch_text = "[";
  for (size_t i = 0; i < batch.size(); ++i) {
    if (i) batch_text.push_back(',');
    batch_text += batch[i];
  }
  batch_text.push_back(']');
  // The batch reaches the page as its JSON text, which the page parses: as
  // a script literal, a payload's "__proto__" key would set the prototype
  // of its object instead of being a key of it.
  const std::string script = "window.__PIXMORA__&&window.__PIXMORA__.dispatch(" +
                             nlohmann::json(batch_text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                             ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace pixmora::shell
