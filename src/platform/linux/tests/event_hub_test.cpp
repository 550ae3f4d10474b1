/*
 * Tests EventHub, which hands each emitted event to every listener of that event name by calling
 * the hub's delivery function with the listener's callback number and a JSON text holding the
 * event name, the listen id and the payload. The fixture gathers every delivery under a mutex, so
 * emits from several threads can be checked afterwards.
 */
#include "platform/linux/event_hub.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pixmora::shell {
namespace {

struct Delivered {
  std::uint64_t callback;
  nlohmann::json payload;
};

// The hub is declared after the mutex and the vector it writes to, so it is built after them and
// may use them from its first delivery.
class EventHubTest : public ::testing::Test {
 protected:
  std::mutex mutex;
  std::vector<Delivered> delivered;
  EventHub hub{[this](std::uint64_t callback, std::string payload) {
    std::lock_guard lock(mutex);
    delivered.push_back({callback, nlohmann::json::parse(payload)});
  }};
};

TEST_F(EventHubTest, DeliversToTheListenersOfTheEventOnly) {
  const auto progress = hub.listen("extraction-progress", 7);
  const auto second = hub.listen("extraction-progress", 8);
  hub.listen("other", 9);
  // Deliveries come in the order the listeners were added here, callback 7 then 8, and none to the
  // listener of "other".
  hub.emit("extraction-progress", R"({"current_frame":15})");
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].callback, 7u);
  EXPECT_EQ(delivered[0].payload,
            nlohmann::json::parse(R"({"event":"extraction-progress","id":)" + std::to_string(progress) +
                                  R"(,"payload":{"current_frame":15}})"));
  // The id in each delivery is the value that listen returned for that listener.
  EXPECT_EQ(delivered[1].payload["id"], second);
  EXPECT_NE(progress, second);

  hub.unlisten("extraction-progress", progress);
  // An unlisten names an event and an id; an id paired with the wrong event removes nothing.
  hub.unlisten("other", second);  // names another event: changes nothing
  hub.emit("extraction-progress", "null");
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[2].callback, 8u);
}

TEST_F(EventHubTest, KeepsEachThreadsOrder) {
  hub.listen("tick", 1);
  constexpr int kPerThread = 2000;
  {
    // Each jthread joins when this block ends, so every emit has finished before the deliveries
    // are counted.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([this, t] {
        for (int i = 0; i < kPerThread; ++i) hub.emit("tick", nlohmann::json{{"t", t}, {"i", i}}.dump());
      });
    }
  }
  ASSERT_EQ(delivered.size(), 4u * kPerThread);
  std::vector<int> next(4, 0);
  // Threads interleave freely, but each thread's numbers must arrive as 0, 1, 2 and so on; next[t]
  // holds the one expected from thread t.
  for (const auto& d : delivered) {
    const int t = d.payload["payload"]["t"];
    EXPECT_EQ(d.payload["payload"]["i"], next[t]++);
  }
}

}  // namespace
}  // namespace pixmora::shell
