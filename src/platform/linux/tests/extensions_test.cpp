#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "engine/testing/video_fixture.h"
#include "platform/linux/extensions/builtin_extensions.h"
#include "platform/linux/extensions/extensions.h"
#include "platform/linux/routing.h"

namespace pixmora::shell {
namespace {

namespace fs = std::filesystem;

struct Seen {
  std::optional<bool> ok;
  std::string value;
};

class NoServices final : public ShellServices {
 public:
  void send_to_callback(std::uint64_t, std::string) override {}
  void emit(std::string_view, std::string) override {}
  void post_to_main(std::function<void()>) override {}
  GtkWindow* main_window() override { return nullptr; }
  void end_loop(bool) override {}
};

// Routes calls the way the shell does, with everything granted.
class Harness {
 public:
  explicit Harness(std::vector<std::shared_ptr<Extension>> extensions, ShellSetup setup = {})
      : setup_(std::move(setup)),
        router_([](std::string_view, std::string_view) { return true; }, nullptr, extensions) {
    const nlohmann::json none;
    for (const auto& extension : extensions) {
      EXPECT_TRUE(extension->initialise(ExtensionContext{setup_, none, services_}).ok());
    }
  }

  Seen call(const std::string& name, nlohmann::json args) {
    Seen seen;
    Invocation invocation{name, std::move(args), "main", Responder([&](bool ok, std::string value) {
                            seen = {ok, std::move(value)};
                          })};
    router_.dispatch(invocation);
    return seen;
  }

 private:
  ShellSetup setup_;
  NoServices services_;
  CallRouter router_;
};

TEST(ExternalProcessExtension, RunsProgramsBesideTheExecutableAsLines) {
  const ExternalProcessExtension programs(fs::path("/bin/pixmora"));
  auto command = programs.prepare("sh");
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->program, fs::path("/bin/sh"));
  command->args = {"-c", "printf 'one\\ntwo'; printf 'warn' >&2; exit 3"};
  auto run = programs.run(*command);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_EQ(run->stdout_text, "one\ntwo\n");
  EXPECT_EQ(run->stderr_bytes, "warn\n");

  auto missing = programs.run(*programs.prepare("no-such-program-here"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(ExternalProcessExtension(std::nullopt).prepare("sh").has_value());
}

TEST(ExternalProcessExtension, AnswersNoCallOfThePage) {
  Harness harness({make_external_process_extension()});
  for (const auto* name : {"plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|open"}) {
    const Seen seen = harness.call(name, {{"program", "sh"}});
    EXPECT_EQ(seen.ok, false) << name;
  }
}

TEST(FsExtension, KeepsToItsScope) {
  testing::TempDir inside;
  std::ofstream(inside / "note.txt") << "hello";
  ShellSetup setup;
  setup.fs_scope = [root = inside.path()](const fs::path& path) {
    return path == root || path.string().starts_with(root.string() + "/");
  };
  Harness harness({make_fs_extension()}, std::move(setup));
  const std::string note = (inside / "note.txt").string();
  struct Case {
    std::string name;
    nlohmann::json args;
    bool ok;
    std::string value;
  } cases[] = {
      {"plugin:fs|exists", {{"path", note}}, true, "true"},
      {"plugin:fs|exists", {{"path", (inside / "absent").string()}}, true, "false"},
      {"plugin:fs|read_text_file", {{"path", note}}, true, R"("hello")"},
      {"plugin:fs|read_file", {{"path", note}}, true, "[104,101,108,108,111]"},
      {"plugin:fs|read_dir", {{"path", inside.path().string() + "/."}}, true,
       R"([{"name":"note.txt","isDirectory":false,"isFile":true,"isSymlink":false}])"},
      {"plugin:fs|exists", {{"path", "/etc/passwd"}}, false, R"("forbidden path: /etc/passwd")"},
      // ".." cannot climb out of the scope.
      {"plugin:fs|read_text_file", {{"path", note + "/../../../etc/passwd"}}, false,
       "\"forbidden path: " + note + "/../../../etc/passwd\""},
      {"plugin:fs|exists", {{"path", "relative/note.txt"}}, false, R"("forbidden path: relative/note.txt")"},
      {"plugin:fs|exists", nlohmann::json::object(), false,
       R"("invalid args `path` for command `exists`: expected a string")"},
      {"plugin:fs|write_file", {{"path", note}}, false, R"("Command write_file not found")"},
  };
  for (const auto& c : cases) {
    const Seen seen = harness.call(c.name, c.args);
    EXPECT_EQ(seen.ok, c.ok) << c.name << " " << c.args.dump();
    EXPECT_EQ(seen.value, c.value) << c.name << " " << c.args.dump();
  }
  // A link inside the scope does not open what lies outside it.
  fs::create_symlink("/etc/passwd", inside / "escape");
  const Seen escaped = harness.call("plugin:fs|read_text_file", {{"path", (inside / "escape").string()}});
  EXPECT_EQ(escaped.ok, false);
  EXPECT_EQ(escaped.value, "\"forbidden path: " + (inside / "escape").string() + "\"");
  EXPECT_EQ(harness.call("plugin:fs|mkdir", {{"path", (inside / "a/b").string()}, {"options", {{"recursive", true}}}}).ok,
            true);
  EXPECT_TRUE(fs::is_directory(inside / "a/b"));
}

// A stand-in for the desktop's handler of https, mailto and tel addresses,
// in an XDG tree of the test's own: it notes every address it is given.
class FakeBrowser {
 public:
  FakeBrowser() {
    fs::create_directories(root_ / "data" / "applications");
    fs::create_directories(root_ / "config");
    std::ofstream(root_ / "data" / "applications" / "pixmora-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\n"
        << "Exec=sh -c 'echo \"$1\" >> " << opened_.string() << "' sh %u\n"
        << "MimeType=x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n";
    std::ofstream mimeapps(root_ / "config" / "mimeapps.list");
    mimeapps << "[Default Applications]\n";
    for (const char* scheme : {"https", "mailto", "tel"})
      mimeapps << "x-scheme-handler/" << scheme << "=pixmora-test-browser.desktop\n";
    // GIO reads these when it first looks for a handler.
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }

  // The addresses opened so far, once `count` of them have arrived (the
  // handler runs on its own) or after five seconds.
  std::vector<std::string> opened(size_t count) const {
    std::vector<std::string> lines;
    for (int tries = 0; tries < 100 && lines.size() < count; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      lines.clear();
      std::ifstream file(opened_);
      for (std::string line; std::getline(file, line);) lines.push_back(line);
    }
    return lines;
  }

 private:
  testing::TempDir root_;
  fs::path opened_ = root_ / "opened.txt";
};

TEST(OpenerExtension, OpensSingleAddressesWithinItsScopeOnly) {
  FakeBrowser browser;
  ShellSetup setup;
  // The configuration's four patterns: a scheme followed by anything.
  setup.opener_scope = [](std::string_view url) {
    return url.starts_with("https://") || url.starts_with("http://") || url.starts_with("mailto:") ||
           url.starts_with("tel:");
  };
  Harness harness({make_opener_extension()}, std::move(setup));
  const std::vector<std::string> refused = {
      "http://127.0.0.1/\nfile:///etc/passwd",
      "https://example.com/a b",
      "https://example.com/\tsecond",
      "https://example.com/\x7f",
      "mailto:support@example.com\r",
      std::string("https://example.com/\0file:///etc", 32),
      "https://example.com/\u0085next",  // a control character: next line
      "https://example.com/\u2028next",  // a line separator
      "https://example.com/\u00a0x",     // a no-break space
      // Invisible format characters, which disguise an address.
      "https://exa\u200bmple.com/",       // a zero-width space
      "https://example.com/\ufeffx",      // a byte-order mark
      "https://example.com/\u202efdp.exe",  // a right-to-left override
      "https://example.com/\u2066x\u2069",  // a left-to-right isolate
      "https://exam\u00adple.com/",       // a soft hyphen
      "https://example.com/\u200dx",      // a zero-width joiner
      "https://example.com/\xff",        // not UTF-8
      "file:///etc/passwd",
  };
  for (const std::string& url : refused) {
    const Seen seen = harness.call("plugin:opener|open_url", {{"url", url}});
    EXPECT_EQ(seen.ok, false) << url;
    EXPECT_EQ(seen.value, nlohmann::json("Not allowed to open url " + url)
                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << url;
  }
  const std::vector<std::string> accepted = {"https://example.com/docs?page=2#top", "mailto:support@example.com",
                                             "tel:+15550100", "https://例え.jp/ページ"};
  for (const std::string& url : accepted) {
    const Seen seen = harness.call("plugin:opener|open_url", {{"url", url}});
    EXPECT_EQ(seen.ok, true) << url << ": " << seen.value;
  }
  auto opened = browser.opened(accepted.size());
  std::sort(opened.begin(), opened.end());
  auto expected = accepted;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected) << "only the accepted addresses reach the handler, each as one address";
}

TEST(EventExtension, ListensAndRefusesMistypedArguments) {
  std::vector<std::pair<std::uint64_t, std::string>> delivered;
  EventHub hub([&](std::uint64_t callback, std::string payload) { delivered.emplace_back(callback, payload); });
  Harness harness({make_event_extension(hub)});
  const Seen listened = harness.call("plugin:event|listen", {{"event", "extraction-progress"}, {"handler", 4}});
  ASSERT_EQ(listened.ok, true);
  EXPECT_EQ(harness.call("plugin:event|emit", {{"event", "extraction-progress"}, {"payload", {{"a", 1}}}}).value,
            "null");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, 4u);
  EXPECT_EQ(delivered[0].second, R"({"event":"extraction-progress","id":)" + listened.value + R"(,"payload":{"a":1}})");

  const Seen mistyped = harness.call("plugin:event|listen", {{"event", "x"}, {"handler", "4"}});
  EXPECT_EQ(mistyped.ok, false);
  EXPECT_EQ(mistyped.value, R"("invalid args `handler` for command `listen`: expected a non-negative integer")");
  EXPECT_EQ(harness.call("plugin:event|unlisten", {{"event", "extraction-progress"}, {"eventId", 99}}).value, "null");
}

}  // namespace
}  // namespace pixmora::shell
