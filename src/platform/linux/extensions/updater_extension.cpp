/*
 * Gives the page the updater's "check" and "download_and_install" commands and runs each on a
 * task-pool worker. The extension and every worker share one UpdaterState through a shared_ptr. It
 * holds the settings, version and executable set by initialise, a stop source and an installing
 * flag, and, under its mutex, the services pointer, the offers kept by id and the count of calls
 * in flight. A check stores the offer it finds under a fresh rid and answers with it.
 * download_and_install looks that rid up and streams download events to the page's callback
 * channel. Destruction clears the services and requests a stop; shut_down also waits for calls in
 * flight to end.
 */
#include "platform/linux/extensions/updater_extension.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>

#include "platform/linux/extensions/arguments.h"
#include "platform/linux/extensions/extensions.h"
#include "platform/linux/extensions/worker_call.h"
#include "platform/linux/running_executable.h"
#include "platform/updater/updater.h"
#include "runtime/worker_pool.h"

namespace pixmora::shell {
namespace {

using nlohmann::ordered_json;
using updater::DownloadEvent;
using updater::UpdateInfo;

// A null value yields empty settings. Anything else must be an object with an array of texts under
// endpoints and a text under pubkey, or the result is a failure text. An optional caFile must be a
// non-empty text.
Result<updater::UpdateSettings> read_settings(const nlohmann::json& settings) {
  updater::UpdateSettings read;
  // Without settings every check fails with the updater's own text.
  if (settings.is_null()) return read;
  const auto endpoints = settings.find("endpoints");
  const auto pubkey = settings.find("pubkey");
  if (!settings.is_object() || endpoints == settings.end() || !endpoints->is_array() || pubkey == settings.end() ||
      !pubkey->is_string())
    return fail("the updater settings need `endpoints` (a list of texts) and `pubkey` (a text)");
  // A single non-text entry fails the whole read, and the endpoints already pushed are discarded
  // along with `read`.
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return fail("the updater settings' `endpoints` must all be texts");
    read.endpoints.push_back(endpoint.get<std::string>());
  }
  read.pubkey = pubkey->get<std::string>();
  // Absent in the shipped configuration, which trusts the system's store.
  if (const auto ca_file = settings.find("caFile"); ca_file != settings.end()) {
    if (!ca_file->is_string() || ca_file->get<std::string>().empty())
      return fail("the updater settings' `caFile` must be the path of a PEM file");
    read.ca_file = ca_file->get<std::string>();
  }
  return read;
}

// An empty date or notes becomes JSON null. rawJson is parsed with exceptions off, so a raw text
// that is not JSON yields a discarded value instead of throwing on the worker.
ordered_json offer_json(std::uint64_t rid, const UpdateInfo& update) {
  auto text_or_null = [](const std::string& text) { return text.empty() ? ordered_json() : ordered_json(text); };
  return {
      {"rid", rid},
      {"currentVersion", update.current_version},
      {"version", update.version},
      {"date", text_or_null(update.date)},
      {"body", text_or_null(update.notes)},
      {"rawJson", ordered_json::parse(update.raw_json, nullptr, false)},
  };
}

// Started carries contentLength only when the length is known, and its data is an empty object
// otherwise. Progress carries the chunk's length. Finished, also returned for any kind outside the
// switch, has no data field.
ordered_json event_json(const DownloadEvent& event) {
  switch (event.kind) {
    case DownloadEvent::Kind::started: {
      ordered_json data = ordered_json::object();
      if (event.content_length) data["contentLength"] = *event.content_length;
      return {{"event", "Started"}, {"data", data}};
    }
    case DownloadEvent::Kind::progress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case DownloadEvent::Kind::finished:
      break;
  }
  return {{"event", "Finished"}};
}

// What the worker threads share with the extension. A worker may outlive
// the extension: it then finds no services and a stop request.
struct UpdaterState {
  // immutable after initialise
  updater::UpdateSettings settings;
  std::string current_version;
  std::filesystem::path executable;

  // Every worker takes its token from this one source, so a single request cancels checks and
  // transfers at once. installing is written by the handler thread and cleared by a worker, hence
  // atomic rather than under the mutex.
  std::stop_source stop;
  std::atomic<bool> installing = false;

  // guarded by mutex
  std::mutex mutex;
  std::condition_variable idle;  // signalled when `in_flight` falls
  // Null before initialise and after the extension is destroyed; send checks it under the lock.
  ShellServices* services = nullptr;
  // Ids start at 1 and only grow, and offers are never erased, so an id stays valid as long as the
  // state lives.
  std::uint64_t next_rid = 1;
  std::map<std::uint64_t, UpdateInfo> offers;
  int in_flight = 0;  // calls handed to a worker and not yet ended

  // Stores the offer under the current id and returns that id: the first offer gets 1, the second
  // 2.
  std::uint64_t keep(UpdateInfo update) {
    std::lock_guard lock(mutex);
    offers.emplace(next_rid, std::move(update));
    return next_rid++;
  }
  // Returns a copy, so the caller keeps its UpdateInfo after the lock is released while the map
  // may still grow.
  std::optional<UpdateInfo> offer(std::uint64_t rid) {
    std::lock_guard lock(mutex);
    auto found = offers.find(rid);
    return found == offers.end() ? std::nullopt : std::optional(found->second);
  }
  // The lock stays held through the call, so the destructor cannot clear services in the middle of
  // a send; after that, events are dropped.
  void send(std::uint64_t channel, const DownloadEvent& event) {
    std::lock_guard lock(mutex);
    if (services) services->send_to_callback(channel, event_json(event).dump());
  }
  // Stops the transfers and waits, until `deadline` at the latest, for
  // every call to end: a download that ends removes its staged file.
  void stop_and_wait(std::chrono::steady_clock::time_point deadline) {
    // The stop is requested before the wait so that workers in flight are told to end. wait_until
    // returns at the deadline even if some are still running.
    stop.request_stop();
    std::unique_lock lock(mutex);
    idle.wait_until(lock, deadline, [this] { return in_flight == 0; });
  }
};

// One call counted in flight from its hand-over to a worker to its end.
class InFlight {
 public:
  // Counts the call in at construction. A move leaves the source's state_ null, which the
  // destructor skips, so each hand-over is counted out once.
  explicit InFlight(std::shared_ptr<UpdaterState> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->in_flight;
  }
  InFlight(InFlight&&) noexcept = default;
  InFlight& operator=(InFlight&&) = delete;
  // notify_all wakes stop_and_wait so it rechecks whether in_flight has reached zero.
  ~InFlight() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    --state_->in_flight;
    state_->idle.notify_all();
  }
  UpdaterState& state() const { return *state_; }

 private:
  std::shared_ptr<UpdaterState> state_;
};

// Runs `work(state, responder)` on a worker; anything it throws becomes the
// call's error.
template <class Work>
void run_on_worker(const std::shared_ptr<UpdaterState>& state, Responder responder, Work work) {
  // The InFlight is built here, on the calling thread, so the count rises before the task is
  // queued. Its shared_ptr keeps the state alive for the worker even after the extension is gone.
  answer_on_worker(runtime::task_pool(), std::move(responder), "the update extension failed",
                   [call = InFlight(state), work = std::move(work)](const Responder& responder) {
                     work(call.state(), responder);
                   });
}

class UpdaterExtension final : public Extension {
 public:
  explicit UpdaterExtension(UpdaterSurroundings surroundings) : surroundings_(std::move(surroundings)) {}

  // Does not wait. Workers still hold the state, find the stop request, and stop sending once
  // services is null.
  ~UpdaterExtension() override {
    state_->stop.request_stop();
    std::lock_guard lock(state_->mutex);
    state_->services = nullptr;
  }

  // Bounded by `deadline`: calls still running past it are left to end on their own.
  void shut_down(std::chrono::steady_clock::time_point deadline) override { state_->stop_and_wait(deadline); }

  std::string_view key() const override { return "updater"; }

  // A settings error fails initialisation before anything is stored. services is set last, under
  // the lock, because workers read it there.
  Status initialise(const ExtensionContext& context) override {
    auto settings = read_settings(context.settings);
    if (!settings) return fail(settings.error());
    state_->settings = std::move(settings.value());
    state_->current_version = context.setup.version;
    state_->executable = surroundings_.executable;
    std::lock_guard lock(state_->mutex);
    state_->services = &context.services;
    return succeeded();
  }

  // Any other command returns false without answering.
  bool handle(std::string_view command, Invocation& call) override {
    if (command == "check") {
      check(call);
    } else if (command == "download_and_install") {
      download_and_install(call);
    } else {
      return false;
    }
    return true;
  }

 private:
  // No update answers null. A found update is kept under a new rid and answered as offer_json.
  // Settings and version are read without the lock because initialise set them before any call.
  void check(Invocation& call) {
    run_on_worker(state_, call.responder, [](UpdaterState& state, const Responder& responder) {
      auto found = updater::check_for_update(state.settings, state.current_version, updater::build_target(),
                                             state.stop.get_token());
      if (!found) return responder.err_text(found.error());
      if (!found->has_value()) return responder.ok("null");
      UpdateInfo& update = *found.value();
      const std::uint64_t rid = state.keep(update);
      responder.ok_json(offer_json(rid, update));
    });
  }

  void download_and_install(Invocation& call) {
    constexpr std::string_view name = "download_and_install";
    // Every refusal in this method answers on the calling thread, before any worker is used.
    const auto rid = id_argument(call, name, "rid");
    if (!rid) return;
    const auto channel = id_argument(call, name, "onEvent");
    if (!channel) return;
    auto update = state_->offer(*rid);
    if (!update) return call.responder.err_text("no update is known by the id " + std::to_string(*rid));
    // Two installations would race for the same executable.
    if (state_->installing.exchange(true)) return call.responder.err_text("an update is already being installed");

    run_on_worker(state_, call.responder, [update = std::move(*update), channel = *channel](
                                              UpdaterState& state, const Responder& responder) {
      // Done clears installing when the lambda returns or throws, so a failed install does not
      // block a later one.
      struct Done {
        std::atomic<bool>& installing;
        ~Done() { installing = false; }
      } done{state.installing};
      // Each event goes through state.send, which drops it once the extension is gone.
      auto installed = updater::download_and_install(
          update, state.settings, state.executable, [&](const DownloadEvent& event) { state.send(channel, event); },
          state.stop.get_token());
      if (!installed) return responder.err_text(installed.error());
      responder.ok("null");
    });
  }

  const UpdaterSurroundings surroundings_;
  // Made along with the extension and shared with every worker it starts.
  const std::shared_ptr<UpdaterState> state_ = std::make_shared<UpdaterState>();
};

}  // namespace

std::shared_ptr<Extension> make_updater_extension(UpdaterSurroundings surroundings) {
  return std::make_shared<UpdaterExtension>(std::move(surroundings));
}

std::shared_ptr<Extension> make_updater_extension() {
  // Taken now: once an update has replaced the file, /proc/self/exe names a
  // deleted inode.
  return make_updater_extension({running_executable().value_or(std::filesystem::path())});
}

}  // namespace pixmora::shell
