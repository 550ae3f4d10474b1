// The update extension as the page sees it: the reply of a check, the
// records on the download channel, and the answers of refused calls.
#include "platform/linux/extensions/updater_extension.h"

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "update_fixture.h"

namespace pixmora::shell {
namespace {

using namespace updater::testing;
using nlohmann::json;
namespace fs = std::filesystem;

// Records what the extension sends to the page's callbacks.
class RecordingServices final : public ShellServices {
 public:
  // Parses each payload as it arrives, so a payload that is not JSON throws here. The lock is
  // needed because download events may be sent from a worker thread while the test reads sent().
  void send_to_callback(std::uint64_t callback_id, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(callback_id, json::parse(payload_json));
  }
  void emit(std::string_view, std::string) override {}
  // Runs posted work at once on the calling thread, so whatever the extension posts happens inside
  // the call that posts it, with no main loop running in the test.
  void post_to_main(std::function<void()> work) override { work(); }
  GtkWindow* main_window() override { return nullptr; }
  void end_loop(bool) override {}

  // Returns a copy taken under the lock, so the test can poll it while a download is still sending
  // events.
  std::vector<std::pair<std::uint64_t, json>> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, json>> sent_;
};

// One answer to a call: ok is true only for a reply, and value holds the parsed reply or the
// parsed refusal.
struct Answer {
  bool ok = false;
  json value;
};

class UpdaterExtensionTest : public UpdateServerTest {
 protected:
  // The executable the extension would replace is a script printing "old", made executable; tests
  // run it afterwards to see whether it was swapped. Version 1.0.6 is what a check compares the
  // manifest against.
  void SetUp() override {
    write_file(executable_, "#!/bin/sh\necho old\n");
    fs::permissions(executable_, fs::perms(0755));
    setup_.version = "1.0.6";
  }

  Status initialise(const json& settings) {
    return extension_->initialise(ExtensionContext{setup_, settings, services_});
  }
  // Settings that reach the fixture's server: one endpoint at the manifest path, the maker's
  // public key, and the test authority's certificate file, so the loopback certificate is trusted.
  json settings() const {
    return {{"endpoints", {server_.url(manifest_path)}},
            {"pubkey", key_.pubkey_setting()},
            {"caFile", authority_.ca_file.string()}};
  }

  // Calls `command` and waits for its one answer, which may come from a
  // worker thread.
  Answer call(const std::string& command, json args) {
    // The responder sets the promise once, from whichever thread answers, and get() blocks until
    // then; a second answer would make set_value throw.
    std::promise<Answer> promise;
    auto answered = promise.get_future();
    Invocation invocation{"plugin:updater|" + command, std::move(args), "main",
                          Responder([&promise](AnswerKind kind, std::string value) {
                            promise.set_value({kind == AnswerKind::reply, json::parse(value)});
                          })};
    // handle reports only whether the command was taken; the answer itself comes through the
    // responder.
    EXPECT_TRUE(extension_->handle(command, invocation)) << command;
    return answered.get();
  }

  // Offers version 1.0.7 of a script printing "new", signed by the maker.
  void publish_update(bool with_length) {
    const std::string update = "#!/bin/sh\necho new\n";
    // The script is written under keys only so that it can be signed there; the served copy is the
    // body of update.bin's response. Its 19 bytes are the length the download test expects.
    write_file(folder_ / "keys" / "update.bin", update);
    // sign(..., false) gives a prehashed signature; the manifest carries the signature file's text
    // as base64.
    std::string signature = base64_of(key_.sign(folder_ / "keys" / "update.bin", false));
    HttpsServer::write_response(root_, "update.bin", update, with_length);
    HttpsServer::write_response(root_, manifest_path,
                                manifest("1.0.7", "linux-x86_64", server_.url("update.bin"), signature));
  }

  // The extension is expected to stage downloads in folder_/app, beside this path.
  fs::path executable_ = folder_ / "app" / "pixmora";
  ShellSetup setup_;
  RecordingServices services_;
  // The extension is told which executable to replace, so it never touches the test binary.
  std::shared_ptr<Extension> extension_ = make_updater_extension({executable_});
};

// Runs the download test twice: once with the server announcing Content-Length and once without
// it.
class UpdaterDownload : public UpdaterExtensionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UpdaterDownload, ChecksThenInstallsWithEventsOnTheChannel) {
  const bool with_length = GetParam();
  publish_update(with_length);
  ASSERT_TRUE(initialise(settings()));

  // The check answers with an id, rid, that a later download_and_install names, along with the
  // fields of the offered version.
  Answer offer = call("check", json::object());
  ASSERT_TRUE(offer.ok) << offer.value;
  EXPECT_TRUE(offer.value["rid"].is_number_unsigned());
  EXPECT_EQ(offer.value["currentVersion"], "1.0.6");
  EXPECT_EQ(offer.value["version"], "1.0.7");
  EXPECT_EQ(offer.value["date"], "2026-12-16T06:00:00Z");
  EXPECT_EQ(offer.value["body"], "Faster scene detection.");
  EXPECT_EQ(offer.value["rawJson"]["platforms"]["linux-x86_64"]["url"], server_.url("update.bin"));

  // onEvent 7 is the callback id that every download event must be sent to.
  Answer installed = call("download_and_install", {{"rid", offer.value["rid"]}, {"onEvent", 7u}});
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_TRUE(installed.value.is_null());
  // Running the file again proves it was replaced by the downloaded script and kept its execute
  // permission.
  EXPECT_EQ(run_tool(executable_.string(), {}), "new\n");

  auto sent = services_.sent();
  ASSERT_GE(sent.size(), 3u);
  // With a length, the started event carries contentLength 19; without one, its data is an empty
  // object.
  json started = with_length ? json{{"event", "Started"}, {"data", {{"contentLength", 19}}}}
                             : json{{"event", "Started"}, {"data", json::object()}};
  EXPECT_EQ(sent.front().second, started);
  EXPECT_EQ(sent.back().second, (json{{"event", "Finished"}}));
  std::uint64_t received = 0;
  // Every event between the first and the last must be a progress event, and their chunk lengths
  // must add up to the 19 bytes served, however the transfer split them.
  for (size_t i = 1; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i].second["event"], "Progress");
    received += sent[i].second["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, 19u);
  // Every record, started and finished included, goes to the one callback given as onEvent.
  for (const auto& [callback, payload] : sent) EXPECT_EQ(callback, 7u) << payload;
}

INSTANTIATE_TEST_SUITE_P(Sizes, UpdaterDownload, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithLength" : "WithoutLength"; });

// Closing the application mid-download: the transfer stops and its staged
// file is gone by the time the shutdown returns, so that the process can end.
TEST_F(UpdaterExtensionTest, ShuttingDownEndsADownloadAndRemovesWhatItStaged) {
  // Sends a head announcing a million bytes at once, then one byte every 100 ms, so the download
  // is still running when shutdown comes.
  TricklingServer slow(folder_ / "slow", authority_, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n",
                       std::chrono::milliseconds(100));
  // The signature is never checked here: the download is stopped before verification.
  HttpsServer::write_response(root_, manifest_path, manifest("1.0.7", "linux-x86_64", slow.url("update.bin"), "c2ln"));
  ASSERT_TRUE(initialise(settings()));
  Answer offer = call("check", json::object());
  ASSERT_TRUE(offer.ok) << offer.value;

  std::promise<Answer> promise;
  auto answered = promise.get_future();
  Invocation invocation{"plugin:updater|download_and_install", {{"rid", offer.value["rid"]}, {"onEvent", 3u}}, "main",
                        Responder([&promise](AnswerKind kind, std::string value) {
                          promise.set_value({kind == AnswerKind::reply, json::parse(value)});
                        })};
  ASSERT_TRUE(extension_->handle("download_and_install", invocation));
  // Polls up to 400 times at 50 ms, about 20 seconds, until the first event shows that the
  // download has begun.
  for (int i = 0; i < 400 && services_.sent().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(services_.sent().empty()) << "the download started";
  // Lists every entry in the executable's folder except the executable itself, that is, whatever
  // the download staged.
  auto staged = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(executable_.parent_path()))
      if (entry.path().filename() != "pixmora") names.push_back(entry.path().filename());
    return names;
  };
  ASSERT_EQ(staged().size(), 1u) << "the download is staged beside the executable";

  // Shutdown is given five seconds, and the checks after it run at once. So the staged file must
  // already be gone and the call already answered when it returns.
  extension_->shut_down(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(staged(), std::vector<std::string>{}) << "nothing staged is left";
  // A zero wait only reports whether the answer came: the refusal must have been sent before
  // shutdown returned.
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the call has ended";
  EXPECT_FALSE(answered.get().ok);
  EXPECT_EQ(run_tool(executable_.string(), {}), "old\n");
}

TEST_F(UpdaterExtensionTest, AnswersNullWhenNothingNewer) {
  HttpsServer::write_response(root_, manifest_path, manifest("1.0.6", "linux-x86_64", server_.url("u"), "c2ln"));
  ASSERT_TRUE(initialise(settings()));
  Answer offer = call("check", json::object());
  ASSERT_TRUE(offer.ok) << offer.value;
  EXPECT_TRUE(offer.value.is_null());
}

TEST_F(UpdaterExtensionTest, RefusesCallsItCannotServe) {
  // A plain http endpoint on loopback port 9: the check is expected to be refused with a text that
  // starts with "refused" and the endpoint.
  ASSERT_TRUE(initialise({{"endpoints", {"http://127.0.0.1:9/x.json"}}, {"pubkey", key_.pubkey_setting()}}));
  Answer check = call("check", json::object());
  EXPECT_FALSE(check.ok);
  EXPECT_TRUE(check.value.get<std::string>().starts_with("refused http://127.0.0.1:9/x.json")) << check.value;

  // No check has returned an id here, so 99 names nothing known.
  Answer unknown = call("download_and_install", {{"rid", 99u}, {"onEvent", 1u}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "no update is known by the id 99");

  // Without onEvent, the arguments are refused with the argument error shown below.
  Answer no_channel = call("download_and_install", {{"rid", 1u}});
  EXPECT_FALSE(no_channel.ok);
  EXPECT_EQ(no_channel.value,
            "invalid args `onEvent` for command `download_and_install`: expected a non-negative integer");

  // A command the extension does not serve: handle returns false and the responder is never used.
  Invocation other{"plugin:updater|install", json::object(), "main", Responder([](AnswerKind, std::string) {})};
  EXPECT_FALSE(extension_->handle("install", other));
  EXPECT_EQ(run_tool(executable_.string(), {}), "old\n");
}

// Without `caFile` the system's store decides, and it knows nothing of the
// test authority.
TEST_F(UpdaterExtensionTest, TrustsTheTestAuthorityOnlyThroughCaFile) {
  HttpsServer::write_response(root_, manifest_path, manifest("1.0.6", "linux-x86_64", server_.url("u"), "c2ln"));
  // The same settings without caFile, so the loopback certificate must be checked against the
  // system's store.
  json system_store = settings();
  system_store.erase("caFile");
  ASSERT_TRUE(initialise(system_store));
  Answer check = call("check", json::object());
  ASSERT_FALSE(check.ok) << check.value;
  EXPECT_TRUE(check.value.get<std::string>().starts_with("the server of " + server_.url(manifest_path) +
                                                         " is not trusted"))
      << check.value;
}

TEST_F(UpdaterExtensionTest, RefusesMalformedSettings) {
  // Each of these must be refused: endpoints that are not an array, an endpoint that is not a
  // string, a missing pubkey, settings that are not an object, a caFile that is not a string, and
  // an empty caFile.
  for (const json& bad : {json{{"endpoints", "https://x/y"}, {"pubkey", "k"}}, json{{"endpoints", {1}}, {"pubkey", "k"}},
                          json{{"endpoints", json::array()}}, json("updater"),
                          json{{"endpoints", json::array()}, {"pubkey", "k"}, {"caFile", 1}},
                          json{{"endpoints", json::array()}, {"pubkey", "k"}, {"caFile", ""}}})
    EXPECT_FALSE(initialise(bad)) << bad;
}

}  // namespace
}  // namespace pixmora::shell
