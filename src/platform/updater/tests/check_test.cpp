/*
 * Tests the update check in two layers: offered_update, which turns a manifest text, the running
 * version and a platform name into an error text, nothing to offer, or the offered update; and
 * check_for_update, which fetches the manifest over HTTPS from a list of endpoints on a local test
 * server and then makes the same decision. The cases are tables that pair each input with the
 * exact error text expected, so any change to the wording of an error must be made here as well.
 * The UpdateServerTest fixture supplies the server, its certificate authority and the signing key,
 * and settings() bundles them with the endpoints under test.
 */
#include <gtest/gtest.h>

#include "engine/testing/children.h"
#include "platform/updater/manifest.h"
#include "platform/updater/updater.h"
#include "update_fixture.h"

namespace pixmora::updater {
namespace {

using namespace testing;

// A manifest offering `version` with a member `extra` of `levels` nested
// arrays, so that its containers lie `levels` + 1 deep.
std::string manifest_with_extra_nested(int levels, const std::string& version = "1.0.7") {
  // The member is built by concatenation: with levels 2 it is "[[]]", and because the outer object
  // is itself a container, the deepest array lies 3 deep.
  return R"({"version": ")" + version +
         R"(", "platforms": {"linux-x86_64": {"url": "https://u/x", "signature": "c2ln"}}, "extra": )" +
         std::string(levels, '[') + std::string(levels, ']') + "}";
}

// A case whose error is empty must succeed, and then offered says whether a version is offered.
// Any other case must fail with exactly that text.
TEST(Manifest, OffersOnlyNewerVersionsAndNamesWhatIsWrong) {
  const std::string entry = R"("platforms": {"linux-x86_64": {"url": "https://u/x", "signature": "c2ln"}})";
  // The deep cases rest on this limit. With 63 levels the containers lie 64 deep and the check
  // passes; with 64 levels they lie 65 deep and it is refused.
  const std::string too_deep = "the update manifest is nested deeper than 64 levels";
  struct Case {
    std::string json, current;
    // nullopt means the check succeeds but offers nothing.
    std::optional<std::string> offered;  // the version offered
    // Empty when the check is expected to succeed.
    std::string error;                   // when it fails
  } cases[] = {
      {R"({"version": "1.0.7", )" + entry + "}", "1.0.6", "1.0.7", ""},
      {R"({"version": "1.0.10", )" + entry + "}", "1.0.9", "1.0.10", ""},
      {R"({"version": "1.0.7", )" + entry + "}", "1.0.7-rc.2", "1.0.7", ""},
      {R"({"version": "1.0.6", )" + entry + "}", "1.0.6", std::nullopt, ""},
      {R"({"version": "1.0.6+linux", )" + entry + "}", "1.0.6", std::nullopt, ""},
      {R"({"version": "1.0.5", )" + entry + "}", "1.0.6", std::nullopt, ""},
      {R"({"version": "1.0.7-rc.1", )" + entry + "}", "1.0.7", std::nullopt, ""},
      // An older version needs no entry for this platform.
      {R"({"version": "1.0.5", "platforms": {}})", "1.0.6", std::nullopt, ""},
      {R"({"version": "1.0.7", "platforms": {"linux-aarch64": {"url": "https://u/x", "signature": "c2ln"}}})",
       "1.0.6", std::nullopt, "the update manifest has no entry for the platform linux-x86_64"},
      {R"({"version": "1.0.7"})", "1.0.6", std::nullopt, "the update manifest has no \"platforms\" table"},
      {R"({"version": "1.0.7", "platforms": {"linux-x86_64": {"url": "https://u/x"}}})", "1.0.6", std::nullopt,
       "the update manifest has no \"signature\" for the platform linux-x86_64"},
      {R"({"version": "1.0.7", "platforms": {"linux-x86_64": {"url": 7, "signature": "c2ln"}}})", "1.0.6",
       std::nullopt, "the update manifest's \"url\" for the platform linux-x86_64 is not a text"},
      {R"({"version": "1.0.7", "notes": ["a"], )" + entry + "}", "1.0.6", std::nullopt,
       "the update manifest's \"notes\" is not a text"},
      {R"({"version": "v1.0.7", )" + entry + "}", "1.0.6", std::nullopt,
       "the update manifest's version \"v1.0.7\" is not a semantic version"},
      {R"({)" + entry + "}", "1.0.6", std::nullopt, "the update manifest has no \"version\""},
      {R"({"version": "1.0.7", )", "1.0.6", std::nullopt, "the update manifest is not valid JSON"},
      {R"(["1.0.7"])", "1.0.6", std::nullopt, "the update manifest is not a JSON object"},
      {R"({"version": "1.0.7", )" + entry + "}", "1.0", std::nullopt,
       "the running version \"1.0\" is not a semantic version"},
      // Refused before anything recurses over the document, even when the
      // version offers nothing.
      {manifest_with_extra_nested(63), "1.0.6", "1.0.7", ""},
      {manifest_with_extra_nested(64), "1.0.6", std::nullopt, too_deep},
      {manifest_with_extra_nested(100'000), "1.0.6", std::nullopt, too_deep},
      {manifest_with_extra_nested(100'000, "1.0.5"), "1.0.6", std::nullopt, too_deep},
  };
  // Among the cases, "1.0.6+linux" against "1.0.6" offers nothing because build metadata takes no
  // part in precedence, and "1.0.7-rc.1" against "1.0.7" offers nothing because a pre-release
  // precedes its release.
  for (const auto& c : cases) {
    // The result has two layers: the outer one says whether the check failed, and the inner
    // optional says whether anything newer is offered.
    auto offered = offered_update(c.json, c.current, "linux-x86_64");
    if (!c.error.empty()) {
      ASSERT_FALSE(offered) << c.json;
      EXPECT_EQ(offered.error(), c.error) << c.json;
      continue;
    }
    ASSERT_TRUE(offered) << c.json << ": " << offered.error();
    // A successful check must agree with the case on whether an update is offered before the
    // offered version is compared.
    ASSERT_EQ(offered->has_value(), c.offered.has_value()) << c.json << " against " << c.current;
    if (c.offered) {
      EXPECT_EQ(offered.value()->version, *c.offered);
    }
  }
}

class Check : public UpdateServerTest {
 protected:
  // The braces follow the member order of UpdateSettings: endpoints, then the public key setting,
  // then the CA file.
  UpdateSettings settings(std::vector<std::string> endpoints) const {
    return {std::move(endpoints), key_.pubkey_setting(), authority_.ca_file};
  }
};

TEST_F(Check, FindsANewerVersionWithItsDetails) {
  // The manifest from UpdateServerTest::manifest also carries notes and pub_date, which come back
  // as update.notes and update.date.
  std::string body = manifest("1.0.7", "linux-x86_64", server_.url("pixmora-1.0.7"), "c2lnbmF0dXJl");
  HttpsServer::write_response(root_, manifest_path, body);
  // ClosedPort holds a bound loopback port that never listens, so a connection to it is refused
  // and the check moves on to the next endpoint.
  ClosedPort down;
  // The first address does not answer; the second does.
  auto found = check_for_update(
      settings({"https://127.0.0.1:" + std::to_string(down.port()) + "/x.json", server_.url(manifest_path)}),
      "1.0.6", "linux-x86_64");
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  const UpdateInfo& update = *found.value();
  EXPECT_EQ(update.current_version, "1.0.6");
  EXPECT_EQ(update.version, "1.0.7");
  EXPECT_EQ(update.date, "2026-12-16T06:00:00Z");
  EXPECT_EQ(update.notes, "Faster scene detection.");
  EXPECT_EQ(update.download_url, server_.url("pixmora-1.0.7"));
  EXPECT_EQ(update.signature, "c2lnbmF0dXJl");
  // raw_json must hold the served body byte for byte.
  EXPECT_EQ(update.raw_json, body);
}

// Without a Content-Length header, the body ends when the server closes the connection, which
// write_response asks for with "Connection: close".
TEST_F(Check, SameVersionOffersNothing) {
  HttpsServer::write_response(root_, manifest_path, manifest("1.0.6", "linux-x86_64", server_.url("u"), "c2ln"),
                              /*with_length=*/false);
  auto found = check_for_update(settings({server_.url(manifest_path)}), "1.0.6", "linux-x86_64");
  ASSERT_TRUE(found) << found.error();
  // The check succeeds, but the inner optional is empty.
  EXPECT_FALSE(found->has_value());
}

// Each case configures a single endpoint, so the error reported is that endpoint's own.
TEST_F(Check, FailsWithAClearTextWhenTheManifestCannotBeHadSafely) {
  HttpsServer::write_response(root_, manifest_path, manifest("1.0.7", "linux-x86_64", server_.url("u"), "c2ln"));
  HttpsServer::write_response(root_, "gone.json", "not here", true, "404 Not Found");
  HttpsServer::write_response(root_, "broken.json", "{\"version\": ");
  // About 200 KB, well under the size limit.
  HttpsServer::write_response(root_, "deep.json", manifest_with_extra_nested(100'000));
  HttpsServer::write_response(root_, "other-platform.json",
                              manifest("1.0.7", "linux-aarch64", server_.url("u"), "c2ln"));
  // The redirect leads to the same server over plain HTTP and must still be refused.
  HttpsServer::write_response(root_, "moved.json", "", true, "302 Found",
                              "Location: http://127.0.0.1:" + std::to_string(server_.port()) + "/" +
                                  manifest_path + "\r\n");
  // A second authority that did not sign the test server's certificate.
  TestAuthority stranger = make_authority(folder_ / "tls", "stranger");
  ClosedPort down;
  const std::string port = std::to_string(server_.port());

  struct Case {
    const char* name;
    std::string endpoint;
    std::filesystem::path ca_file;
    std::string error_start;
  } cases[] = {
      {"nothing listens", "https://127.0.0.1:" + std::to_string(down.port()) + "/x.json", authority_.ca_file,
       "cannot reach https://127.0.0.1:"},
      {"plain HTTP", "http://127.0.0.1:" + port + "/" + manifest_path, authority_.ca_file,
       "refused http://127.0.0.1:" + port + "/" + manifest_path + ": only HTTPS addresses are allowed"},
      {"redirect to plain HTTP", server_.url("moved.json"), authority_.ca_file,
       "refused " + server_.url("moved.json") + ": only HTTPS addresses are allowed"},
      {"untrusted authority", server_.url(manifest_path), stranger.ca_file,
       "the server of " + server_.url(manifest_path) + " is not trusted"},
      {"system store only", server_.url(manifest_path), "", "the server of " + server_.url(manifest_path) +
                                                                " is not trusted"},
      {"wrong host name", "https://localhost:" + port + "/" + manifest_path, authority_.ca_file,
       "the server of https://localhost:" + port + "/" + manifest_path + " is not trusted"},
      {"HTTP status", server_.url("gone.json"), authority_.ca_file,
       "the update server answered HTTP 404 for " + server_.url("gone.json")},
      {"bad JSON", server_.url("broken.json"), authority_.ca_file, "the update manifest is not valid JSON"},
      {"nested too deep", server_.url("deep.json"), authority_.ca_file,
       "the update manifest is nested deeper than 64 levels"},
      {"no entry for this platform", server_.url("other-platform.json"), authority_.ca_file,
       "the update manifest has no entry for the platform linux-x86_64"},
  };
  for (const auto& c : cases) {
    UpdateSettings settings{{c.endpoint}, key_.pubkey_setting(), c.ca_file};
    auto found = check_for_update(settings, "1.0.6", "linux-x86_64");
    ASSERT_FALSE(found) << c.name;
    // Only the start of each error is compared, because the rest can differ from run to run, such
    // as the closed port's number.
    EXPECT_TRUE(found.error().starts_with(c.error_start)) << c.name << ": " << found.error();
  }
  // An empty endpoint list fails before any connection is tried.
  EXPECT_EQ(check_for_update(settings({}), "1.0.6", "linux-x86_64").error(), "no update endpoint is configured");
}

// A manifest sent a byte at a time would take days at the size limit; the
// check gives up once its time limit has passed, as on a server that does
// not answer.
TEST_F(Check, GivesUpOnAManifestThatTrickles) {
  // The head announces 1,000,000 bytes, and one byte follows every 100 ms, so the whole body would
  // take about 100,000 s.
  TricklingServer slow(folder_ / "slow", authority_, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n",
                       std::chrono::milliseconds(100));
  UpdateSettings limited = settings({slow.url(manifest_path)});
  // The error text repeats this limit in seconds, as "2 s".
  limited.check_time_limit = std::chrono::seconds(2);
  std::stop_source stop;
  // The watchdog's action requests a stop on the token the check is given, which bounds the test
  // if the time limit should not take effect. A stop would then show up as a different error text.
  pixmora::testing::Watchdog bound(std::chrono::seconds(20), [&] { stop.request_stop(); });
  auto found = check_for_update(limited, "1.0.6", "linux-x86_64", stop.get_token());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "the transfer of " + slow.url(manifest_path) + " took longer than 2 s");
}

}  // namespace
}  // namespace pixmora::updater
