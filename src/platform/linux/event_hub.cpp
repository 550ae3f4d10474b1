/*
 * Keeps the page's listeners in a vector under one mutex and turns each emitted event into one
 * message per matching listener, handed to the deliver function. Matching listeners are copied out
 * under the lock, so delivery runs unlocked, and a listener added or removed meanwhile does not
 * change an emit already under way.
 */
#include "platform/linux/event_hub.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace pixmora::shell {

EventHub::EventHub(Deliver deliver) : deliver_(std::move(deliver)) {}

std::uint64_t EventHub::listen(std::string event, std::uint64_t callback_id) {
  std::lock_guard lock(mutex_);
  // Ids only grow, so unlisten with a stale id cannot remove a newer listener.
  const std::uint64_t id = next_id_++;
  listeners_.push_back({std::move(event), id, callback_id});
  return id;
}

void EventHub::unlisten(std::string_view event, std::uint64_t event_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.event == event && l.event_id == event_id; });
}

void EventHub::clear() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

void EventHub::emit(std::string_view event, std::string_view payload_json) {
  std::vector<Listener> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& listener : listeners_)
      if (listener.event == event) targets.push_back(listener);
  }
  if (targets.empty()) return;
  // The event name is JSON-escaped once for all targets, with invalid UTF-8 replaced instead of
  // throwing.
  const std::string name = nlohmann::json(std::string(event)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Delivery happens outside the lock: it may post to the main loop.
  for (const auto& target : targets) {
    deliver_(target.callback_id, "{\"event\":" + name + ",\"id\":" + std::to_string(target.event_id) +
                                     ",\"payload\":" + std::string(payload_json) + "}");
  }
}

}  // namespace pixmora::shell
