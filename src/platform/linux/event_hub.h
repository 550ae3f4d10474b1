#pragma once
// The page's event listeners and the emitting of events to them. No toolkit:
// delivery goes through the function given at construction.
//
// Threads: every member may be called from any thread. Events emitted by one
// thread reach `deliver` in the order they were emitted.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pixmora::shell {

class EventHub {
 public:
  // Hands one payload to the page's callback `callback_id`.
  using Deliver = std::function<void(std::uint64_t callback_id, std::string payload_json)>;

  explicit EventHub(Deliver deliver);

  // Registers the page's callback for `event`; returns the event id that
  // names this listener (from 1, never reused).
  std::uint64_t listen(std::string event, std::uint64_t callback_id);

  // Removes the listener; an unknown id changes nothing.
  void unlisten(std::string_view event, std::uint64_t event_id);

  // Removes every listener: the page that registered them is gone.
  void clear();

  // Delivers {"event": name, "id": event id, "payload": payload} to every
  // listener of `event`. `payload_json` is one JSON value as text.
  void emit(std::string_view event, std::string_view payload_json);

 private:
  struct Listener {
    std::string event;
    std::uint64_t event_id;
    std::uint64_t callback_id;
  };

  const Deliver deliver_;  // immutable after construction

  // guarded by mutex_
  std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace pixmora::shell
