/*
 * Tests download_and_install, which fetches a signed update from the local HTTPS server, checks
 * its minisign signature against the configured key and replaces the executable in place,
 * reporting DownloadEvents to a callback along the way. The Install fixture installs an "old"
 * script as the executable. offer() serves one body and signs bytes that may differ from it. After
 * each install the tests check which script runs, its mode, that the folder holds nothing but the
 * executable, and the order of the events. Successful installs run in four deliveries, combining
 * the signature form with whether the length is announced. The refusal, size ceiling, stop and
 * slow-download cases all require the old executable to survive.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/testing/children.h"
#include "platform/updater/updater.h"
#include "update_fixture.h"

namespace pixmora::updater {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A shell script stands in for the application: running it tells which
// version is in place. The padding makes the download arrive in many pieces.
std::string program_printing(const std::string& word) {
  // The padding follows "exit 0", so the shell never reads it and the script only prints its word.
  return "#!/bin/sh\necho " + word + "\nexit 0\n" + std::string(300'000, '#') + "\n";
}

class Install : public UpdateServerTest {
 protected:
  void SetUp() override {
    // SetUp runs before each test, so every test starts from the old script with mode 0755, the
    // mode the tests later expect to be kept.
    write_file(executable_, program_printing("old"));
    fs::permissions(executable_, fs::perms(0755));
  }

  // Serves `served` under a name of its own, with a signature of
  // `signed_bytes`.
  UpdateInfo offer(const std::string& served, const std::string& signed_bytes, const SigningKey& signer,
                   bool legacy, bool with_length = true) {
    // The counter gives each offer a name of its own, so an offer never overwrites a response
    // written by an earlier offer in the same test.
    const std::string name = "update-" + std::to_string(++offers_) + ".bin";
    // The signed copy lies outside the app folder, like the .minisig that SigningKey::sign writes
    // beside it, so neither disturbs expect_only_the_executable.
    const fs::path signed_file = folder_ / "keys" / name;
    write_file(signed_file, signed_bytes);
    // The served body may differ from the signed bytes, which is how a tampered download is made.
    HttpsServer::write_response(root_, name, served, with_length);
    UpdateInfo update;
    update.current_version = "1.0.6";
    update.version = "1.0.7";
    update.download_url = server_.url(name);
    // The signature is the base64 of the whole .minisig text, the form verify_minisign takes.
    update.signature = base64_of(signer.sign(signed_file, legacy));
    return update;
  }

  UpdateSettings settings() const {
    return {{server_.url(manifest_path)}, key_.pubkey_setting(), authority_.ca_file};
  }

  // Every event goes into events_, which tests with several cases clear before each one.
  Status install(const UpdateInfo& update, const UpdateSettings& settings, std::stop_token stop = {}) {
    return download_and_install(
        update, settings, executable_, [&](const DownloadEvent& event) { events_.push_back(event); }, stop);
  }
  Status install(const UpdateInfo& update) { return install(update, settings()); }

  // The folder holds the executable and nothing left over from a download.
  void expect_only_the_executable() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(app_folder_)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"pixmora"});
  }

  // run_tool throws if the script cannot run or fails, and otherwise returns what it printed.
  std::string run_installed() const { return run_tool(executable_.string(), {}); }

  fs::path app_folder_ = folder_ / "app";
  fs::path executable_ = app_folder_ / "pixmora";
  std::vector<DownloadEvent> events_;
  int offers_ = 0;
};

// legacy selects minisign's legacy signature form (-l), and with_length says whether the server
// announces a Content-Length.
struct Delivery {
  bool legacy;
  bool with_length;
};

class InstallVerified : public Install, public ::testing::WithParamInterface<Delivery> {};

TEST_P(InstallVerified, ReplacesTheExecutableAfterOrderedEvents) {
  const std::string update_bytes = program_printing("new");
  auto installed = install(offer(update_bytes, update_bytes, key_, GetParam().legacy, GetParam().with_length));
  ASSERT_TRUE(installed) << installed.error();

  EXPECT_EQ(run_installed(), "new\n");
  EXPECT_EQ(fs::status(executable_).permissions(), fs::perms(0755));
  expect_only_the_executable();

  // Four events at least means at least two progress pieces between started and finished.
  ASSERT_GE(events_.size(), 4u) << "started, pieces, finished";
  EXPECT_EQ(events_.front().kind, DownloadEvent::Kind::started);
  // The started event mirrors the header: the body's size when it was announced, and nullopt when
  // it was not.
  EXPECT_EQ(events_.front().content_length,
            GetParam().with_length ? std::optional<uint64_t>(update_bytes.size()) : std::nullopt);
  EXPECT_EQ(events_.back().kind, DownloadEvent::Kind::finished);
  uint64_t received = 0;
  // Every event between the first and the last must be a progress piece that is not empty, and
  // together the pieces must cover the whole body.
  for (size_t i = 1; i + 1 < events_.size(); ++i) {
    EXPECT_EQ(events_[i].kind, DownloadEvent::Kind::progress) << i;
    EXPECT_GT(events_[i].chunk_length, 0u) << i;
    received += events_[i].chunk_length;
  }
  EXPECT_EQ(received, update_bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Deliveries, InstallVerified,
                         ::testing::Values(Delivery{false, true}, Delivery{false, false}, Delivery{true, true},
                                           Delivery{true, false}),
                         [](const auto& info) {
                           // For example, Delivery{true, false} is named "LegacyWithoutLength".
                           return std::string(info.param.legacy ? "Legacy" : "Prehashed") +
                                  (info.param.with_length ? "WithLength" : "WithoutLength");
                         });

TEST_F(Install, RefusesBadUpdatesAndKeepsTheRunningOne) {
  const std::string genuine = program_printing("new");
  const std::string tampered = program_printing("bad");
  SigningKey stranger(folder_ / "keys", "stranger");
  UpdateInfo unsigned_update = offer(genuine, genuine, key_, false);
  // Without a signature the update is refused before anything is downloaded, so this case expects
  // no finished event.
  unsigned_update.signature.clear();
  UpdateInfo missing_file = offer(genuine, genuine, key_, false);
  missing_file.download_url = server_.url("missing.bin");
  HttpsServer::write_response(root_, "missing.bin", "", true, "404 Not Found");
  UpdateInfo cut_short = offer(genuine, genuine, key_, false);
  cut_short.download_url = server_.url("short.bin");
  // The response announces the full length but carries only 1000 bytes before the connection
  // closes. with_length is false, so the only Content-Length header is the one passed in as an
  // extra header.
  HttpsServer::write_response(root_, "short.bin", genuine.substr(0, 1000), false, "200 OK",
                              "Content-Length: " + std::to_string(genuine.size()) + "\r\n");

  struct Case {
    const char* name;
    UpdateInfo update;
    std::string error;
    // Whether the last event must be finished, that is, whether the download itself completed
    // before the update was refused.
    bool downloads;
  } cases[] = {
      {"tampered file", offer(tampered, genuine, key_, false),
       "the update was refused: the update's signature does not match the downloaded file", true},
      {"tampered file, legacy form", offer(tampered, genuine, key_, true),
       "the update was refused: the update's signature does not match the downloaded file", true},
      {"another key", offer(genuine, genuine, stranger, false), "the update was refused: the update was signed by",
       true},
      {"missing signature", unsigned_update, "the update has no signature", false},
      {"download fails", missing_file, "the update server answered HTTP 404 for " + server_.url("missing.bin"),
       false},
      {"download cut short", cut_short, "the transfer of " + server_.url("short.bin") + " failed", false},
  };
  for (const auto& c : cases) {
    events_.clear();
    auto installed = install(c.update);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_TRUE(installed.error().starts_with(c.error)) << c.name << ": " << installed.error();
    // Every refusal must leave the old script in place with its mode, and leave no staged file
    // behind.
    EXPECT_EQ(run_installed(), "old\n") << c.name;
    EXPECT_EQ(fs::status(executable_).permissions(), fs::perms(0755)) << c.name;
    expect_only_the_executable();
    // A refused download still completed: the page saw it finish.
    EXPECT_EQ(!events_.empty() && events_.back().kind == DownloadEvent::Kind::finished, c.downloads) << c.name;
  }
}

// A genuine, signed update of 300 KB against a ceiling of 100 KB is
// refused before the whole of it is fetched, its length announced or not.
TEST_F(Install, RefusesAnUpdateLargerThanTheCeiling) {
  constexpr uint64_t ceiling = 100'000;
  const std::string update_bytes = program_printing("new");
  for (bool with_length : {true, false}) {
    events_.clear();
    UpdateInfo update = offer(update_bytes, update_bytes, key_, false, with_length);
    UpdateSettings capped = settings();
    // The program is about 300 KB, so it is three times this ceiling.
    capped.max_download_bytes = ceiling;
    auto installed = install(update, capped);
    ASSERT_FALSE(installed) << with_length;
    EXPECT_EQ(installed.error(), "the answer of " + update.download_url + " is larger than 100000 bytes");
    EXPECT_EQ(run_installed(), "old\n");
    expect_only_the_executable();

    uint64_t received = 0;
    // Every byte reported by any event must stay within the ceiling, so the download ends no later
    // than the piece that would cross it.
    for (const DownloadEvent& event : events_) received += event.chunk_length;
    EXPECT_LE(received, ceiling) << with_length;
    // An announced length is refused before any of the body is taken.
    if (with_length) {
      EXPECT_TRUE(events_.empty());
    }
  }
}

TEST_F(Install, AStopRequestEndsTheDownloadAndKeepsTheRunningOne) {
  const std::string genuine = program_printing("new");
  UpdateInfo update = offer(genuine, genuine, key_, false);
  std::stop_source stop;
  // The stop is requested before the call, so the download ends at its first look at the token.
  stop.request_stop();
  auto installed = install(update, settings(), stop.get_token());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "the transfer of " + update.download_url + " was stopped");
  EXPECT_EQ(run_installed(), "old\n");
  expect_only_the_executable();
}

// A download of 10 bytes a second stays at "0%" for ever; it ends once it
// has been slower than the floor for the floor's period, and what it
// staged is removed.
TEST_F(Install, GivesUpOnADownloadSlowerThanTheFloor) {
  // One byte every 100 ms is 10 bytes a second, far below the floor.
  TricklingServer slow(folder_ / "slow", authority_, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n",
                       std::chrono::milliseconds(100));
  UpdateInfo update = offer("unused", "unused", key_, false);
  update.download_url = slow.url("pixmora-1.0.7");
  UpdateSettings floored = settings();
  // Only the period is set here. The 1024 bytes per second in the expected error is the floor's
  // rate, which this test does not change.
  floored.download_floor_period = std::chrono::seconds(1);
  std::stop_source stop;
  pixmora::testing::Watchdog bound(std::chrono::seconds(20), [&] { stop.request_stop(); });
  auto installed = install(update, floored, stop.get_token());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            "the transfer of " + update.download_url + " was slower than 1024 bytes per second for 1 s");
  EXPECT_EQ(run_installed(), "old\n");
  expect_only_the_executable();
  ASSERT_FALSE(events_.empty());
  // The started event still carries the announced 1,000,000 bytes.
  EXPECT_EQ(events_.front().content_length, 1'000'000u) << "the download had started";
  EXPECT_NE(events_.back().kind, DownloadEvent::Kind::finished);
}

}  // namespace
}  // namespace pixmora::updater
