/*
 * These tests cover route_call and CallRouter. route_call sorts a call name into application,
 * extension or refused, using the "plugin:" prefix and an access check. CallRouter sends an
 * Invocation to the application handler or to a registered extension, and answers through the
 * call's Responder. make_call records that answer into a Seen. kList grants a fixed set of names,
 * and only to window "main". The Responder tests check two rules: copies deliver one answer
 * between them, and a call dropped without an answer still gets an error.
 */
#include "platform/linux/routing.h"

#include <optional>
#include <set>

#include <gtest/gtest.h>

namespace pixmora::shell {
namespace {

// The answer a call received, as the page would see it.
struct Seen {
  std::optional<bool> ok;
  std::string value;
};

// The arguments are an empty JSON object and the window is "main". The Responder writes into
// `seen` by reference, so `seen` must outlive every copy of the Responder.
Invocation make_call(std::string name, Seen& seen) {
  return Invocation{std::move(name), nlohmann::json::object(), "main",
                    Responder([&seen](AnswerKind kind, std::string value) {
                      // Only AnswerKind::reply counts as success; an error answer is recorded with
                      // ok false.
                      seen.ok = kind == AnswerKind::reply;
                      seen.value = std::move(value);
                    })};
}

class EchoExtension final : public Extension {
 public:
  std::string_view key() const override { return "dialog"; }
  Status initialise(const ExtensionContext&) override { return succeeded(); }
  // Returning false means this extension has no such command, and the router then answers "Command
  // <command> not found". "explode" throws so that the exception's message becomes the error
  // answer.
  bool handle(std::string_view command, Invocation& call) override {
    if (command == "explode") throw std::runtime_error("dialog exploded");
    if (command != "open") return false;
    call.responder.ok_json("opened");
    return true;
  }
};

// A name passes only if it is in the set and comes from window "main". For example,
// "plugin:dialog|open" from window "other" is refused.
const AccessCheck kList = [](std::string_view name, std::string_view window) {
  static const std::set<std::string_view> granted{"plugin:dialog|open", "plugin:dialog|explode",
                                                  "plugin:dialog|scope-app-index", "plugin:fs|exists",
                                                  "plugin:process|restart"};
  return window == "main" && granted.contains(name);
};

TEST(RouteCall, DecidesByPrefixAndList) {
  struct Case {
    std::string name;
    std::string window;
    Route::Kind kind;
    std::string extension, command;
  } cases[] = {
      {"get_app_version", "main", Route::Kind::application, "", ""},
      {"plugin_like_name", "main", Route::Kind::application, "", ""},
      {"plugin:dialog|open", "main", Route::Kind::extension, "dialog", "open"},
      {"plugin:dialog|open", "other", Route::Kind::refused, "", ""},
      {"plugin:process|exit", "main", Route::Kind::refused, "", ""},
      {"plugin:process|restart", "main", Route::Kind::extension, "process", "restart"},
  };
  // For example, the granted name "plugin:process|restart" splits at '|' into extension "process"
  // and command "restart". "plugin_like_name" lacks the colon, so it stays an application command.
  for (const auto& c : cases) {
    const Route route = route_call(c.name, c.window, kList);
    EXPECT_EQ(route.kind, c.kind) << c.name;
    EXPECT_EQ(route.extension, c.extension) << c.name;
    EXPECT_EQ(route.command, c.command) << c.name;
  }
}

TEST(RouteCall, ApplicationCommandsNeverConsultTheList) {
  bool consulted = false;
  // The assignment's value is true, so the spy both records that it was called and grants the
  // call.
  const AccessCheck spy = [&](std::string_view, std::string_view) { return consulted = true; };
  EXPECT_EQ(route_call("extract_keyframes", "main", spy).kind, Route::Kind::application);
  EXPECT_FALSE(consulted);
}

class CallRouterTest : public ::testing::Test {
 protected:
  // `seen` is read once dispatch returns, so the router is expected to have answered by then.
  Seen dispatch(const std::string& name) {
    Seen seen;
    auto call = make_call(name, seen);
    router.dispatch(call);
    return seen;
  }

  std::vector<std::string> application_calls;
  // The application handler records every name it receives and answers only get_app_version.
  // Returning false makes the router answer "Command <name> not found".
  CallRouter router{kList,
                    [this](Invocation& call) {
                      application_calls.push_back(call.name);
                      if (call.name != "get_app_version") return false;
                      call.responder.ok_json("1.0.6");
                      return true;
                    },
                    {std::make_shared<EchoExtension>()}};
};

TEST_F(CallRouterTest, AnswersEveryCallWithTheExactText) {
  struct Case {
    std::string name;
    bool ok;
    std::string value;
  } cases[] = {
      {"get_app_version", true, R"("1.0.6")"},
      {"no_such_command", false, R"("Command no_such_command not found")"},
      {"plugin:process|exit", false, R"("Command plugin:process|exit not allowed by ACL")"},
      {"plugin:dialog|open", true, R"("opened")"},
      // Granted, but no command of the extension answers to it.
      {"plugin:dialog|scope-app-index", false, R"("Command scope-app-index not found")"},
      // Granted, but no extension of that key is registered.
      {"plugin:fs|exists", false, R"("Command exists not found")"},
      {"plugin:dialog|explode", false, R"("dialog exploded")"},
  };
  for (const auto& c : cases) {
    const Seen seen = dispatch(c.name);
    // Every call, whether refused, unknown or throwing, must get some answer.
    ASSERT_TRUE(seen.ok.has_value()) << c.name;
    EXPECT_EQ(*seen.ok, c.ok) << c.name;
    EXPECT_EQ(seen.value, c.value) << c.name;
  }
}

TEST_F(CallRouterTest, RefusedCallsNeverReachAHandler) {
  dispatch("plugin:process|exit");
  dispatch("plugin:shell|execute");
  // Refused names never reach the application handler, so nothing is recorded.
  EXPECT_TRUE(application_calls.empty());
}

TEST(Responder, DeliversOnlyTheFirstAnswerFromAnyCopy) {
  int deliveries = 0;
  Seen seen;
  {
    Responder first([&](AnswerKind kind, std::string value) {
      ++deliveries;
      seen.ok = kind == AnswerKind::reply;
      seen.value = std::move(value);
    });
    // The copy shares the original's answered state. copy.ok delivers the answer, the later
    // first.err_text is dropped, and first reports itself answered.
    Responder copy = first;
    copy.ok("1");
    first.err_text("late");
    EXPECT_TRUE(first.answered());
  }
  EXPECT_EQ(deliveries, 1);
  EXPECT_EQ(seen.value, "1");
}

TEST(Responder, FailsACallDroppedWithoutAnswer) {
  Seen seen;
  {
    // The Responder is destroyed at the end of this block without answering, and that alone
    // delivers an error.
    Responder forgotten([&](AnswerKind kind, std::string value) { seen = {kind == AnswerKind::reply, std::move(value)}; });
  }
  ASSERT_TRUE(seen.ok.has_value());
  EXPECT_FALSE(*seen.ok);
  EXPECT_EQ(seen.value, R"("the call was dropped without an answer")");
}

}  // namespace
}  // namespace pixmora::shell
