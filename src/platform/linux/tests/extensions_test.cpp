#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/testing/children.h"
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
  std::thread::id thread;  // the thread that answered
  bool bytes = false;      // a reply of raw bytes
};

// The answer of one call, which may come from any thread.
class PendingAnswer {
 public:
  void deliver(AnswerKind kind, std::string value) {
    {
      std::lock_guard lock(mutex_);
      seen_ = {kind != AnswerKind::error, std::move(value), std::this_thread::get_id(), kind == AnswerKind::bytes};
    }
    answered_.notify_all();
  }
  bool answered() const {
    std::lock_guard lock(mutex_);
    return seen_.ok.has_value();
  }
  // The answer once it has come. The bound only keeps a call that is never
  // answered from hanging the suite.
  Seen wait() const {
    std::unique_lock lock(mutex_);
    answered_.wait_for(lock, std::chrono::seconds(20), [this] { return seen_.ok.has_value(); });
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable answered_;
  Seen seen_;  // guarded by mutex_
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

  // Makes the call and returns as soon as the extension has taken it.
  std::shared_ptr<PendingAnswer> send(const std::string& name, nlohmann::json args) {
    auto pending = std::make_shared<PendingAnswer>();
    Invocation invocation{name, std::move(args), "main", Responder([pending](AnswerKind kind, std::string value) {
                            pending->deliver(kind, std::move(value));
                          })};
    router_.dispatch(invocation);
    return pending;
  }

  Seen call(const std::string& name, nlohmann::json args) { return send(name, std::move(args))->wait(); }

 private:
  ShellSetup setup_;
  NoServices services_;
  CallRouter router_;
};

// Whether `path` lies in `root` or is `root`.
bool lies_in(const fs::path& path, const fs::path& root) {
  return path == root || path.string().starts_with(root.string() + "/");
}

// The largest resident memory this process has had so far, in bytes.
std::uint64_t peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  const std::regex peak(R"(^VmHWM:\s+(\d+) kB$)");
  std::smatch found;
  for (std::string line; std::getline(status, line);)
    if (std::regex_match(line, found, peak)) return std::stoull(found[1]) * 1024;
  ADD_FAILURE() << "no VmHWM in /proc/self/status";
  return 0;
}

// Starts this process's peak of resident memory afresh at what it holds now,
// and answers that: a peak reached earlier in the process, by another test
// or by the test's own set-up, would hide the cost of what follows.
std::uint64_t restart_peak_resident_bytes() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return peak_resident_bytes();
}

TEST(ExternalProcessExtension, RunsProgramsBesideTheExecutableAsLines) {
  const ExternalProcessExtension programs(fs::path("/bin/pixmora"));
  auto command = programs.prepare("sh");
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->program, fs::path("/bin/sh"));
  command->args = {"-c", "printf 'one\\ntwo'; printf 'warn' >&2; exit 3"};
  std::atomic<bool> stop = false;
  auto run = programs.run(*command, stop);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_EQ(run->stdout_text, "one\ntwo\n");
  EXPECT_EQ(run->stderr_bytes, "warn\n");
  EXPECT_FALSE(run->stopped);

  // A stop ends a program that would otherwise run for seconds.
  stop = true;
  command->args = {"-c", "exec sleep 8"};
  auto stopped = programs.run(*command, stop);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_TRUE(stopped->stopped);
  EXPECT_FALSE(stopped->exit_code);
  stop = false;

  auto missing = programs.run(*programs.prepare("no-such-program-here"), stop);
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

class FsExtensionTest : public ::testing::Test {
 protected:
  // The extension with a scope of the test's folder, the devices and the
  // kernel's files; `before_scope` runs on every check of the scope.
  Harness harness(std::function<void(const fs::path&)> before_scope = {}) {
    ShellSetup setup;
    setup.fs_scope = [root = inside_.path(), before_scope](const fs::path& path) {
      if (before_scope) before_scope(path);
      return lies_in(path, root) || lies_in(path, "/dev") || lies_in(path, "/proc");
    };
    return Harness({make_fs_extension()}, std::move(setup));
  }

  static std::string read_error(const fs::path& path, const std::string& cause) {
    return nlohmann::json("failed to read file " + path.string() + ": " + cause).dump();
  }

  testing::TempDir inside_;
};

TEST_F(FsExtensionTest, KeepsToItsScope) {
  std::ofstream(inside_ / "note.txt") << "hello";
  Harness fs_calls = harness();
  const std::string note = (inside_ / "note.txt").string();
  struct Case {
    std::string name;
    nlohmann::json args;
    bool ok;
    std::string value;
  } cases[] = {
      {"plugin:fs|exists", {{"path", note}}, true, "true"},
      {"plugin:fs|exists", {{"path", (inside_ / "absent").string()}}, true, "false"},
      {"plugin:fs|read_text_file", {{"path", note}}, true, R"("hello")"},
      {"plugin:fs|read_file", {{"path", note}}, true, "hello"},
      {"plugin:fs|read_dir", {{"path", inside_.path().string() + "/."}}, true,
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
    const Seen seen = fs_calls.call(c.name, c.args);
    EXPECT_EQ(seen.ok, c.ok) << c.name << " " << c.args.dump();
    EXPECT_EQ(seen.value, c.value) << c.name << " " << c.args.dump();
  }
  // A link inside the scope does not open what lies outside it.
  fs::create_symlink("/etc/passwd", inside_ / "escape");
  const Seen escaped = fs_calls.call("plugin:fs|read_text_file", {{"path", (inside_ / "escape").string()}});
  EXPECT_EQ(escaped.ok, false);
  EXPECT_EQ(escaped.value, "\"forbidden path: " + (inside_ / "escape").string() + "\"");
  EXPECT_EQ(fs_calls.call("plugin:fs|mkdir", {{"path", (inside_ / "a/b").string()}, {"options", {{"recursive", true}}}}).ok,
            true);
  EXPECT_TRUE(fs::is_directory(inside_ / "a/b"));
}

// Opening a FIFO waits for a writer and reading a device may never end:
// neither is opened, and the answer comes at once, from a worker.
TEST_F(FsExtensionTest, RefusesAllButRegularFilesAtOnceFromAWorker) {
  const fs::path fifo = inside_ / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(inside_ / "folder");
  // Should a read wait for a writer, one comes, so that the test fails
  // instead of hanging.
  pixmora::testing::Watchdog release(std::chrono::seconds(5), [fifo] {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  });
  Harness fs_calls = harness();
  for (const char* command : {"plugin:fs|read_text_file", "plugin:fs|read_file"}) {
    for (const fs::path& path : {fifo, inside_ / "folder", fs::path("/dev/zero"), fs::path("/dev/null")}) {
      const Seen seen = fs_calls.call(command, {{"path", path.string()}});
      EXPECT_EQ(seen.ok, false) << command << " " << path;
      EXPECT_EQ(seen.value, read_error(path, "not a regular file")) << command << " " << path;
      EXPECT_NE(seen.thread, std::this_thread::get_id()) << command << " " << path;
    }
    const fs::path missing = inside_ / "missing.txt";
    EXPECT_EQ(fs_calls.call(command, {{"path", missing.string()}}).value,
              read_error(missing, "No such file or directory (os error 2)"));
  }
  // A kernel file reports no size and is read all the same.
  const Seen status = fs_calls.call("plugin:fs|read_text_file", {{"path", "/proc/self/status"}});
  EXPECT_EQ(status.ok, true);
  EXPECT_NE(status.value.find("VmHWM"), std::string::npos);
}

TEST_F(FsExtensionTest, AnswersOtherCallsWhileOneIsHeldUp) {
  std::ofstream(inside_ / "held.txt") << "hello";
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  // A scope check that hangs, as resolving a path on a hung network mount
  // does; the bound only ends the test should the call hold the caller.
  Harness fs_calls = harness([released](const fs::path& path) {
    if (path.filename() == "held.txt") released.wait_for(std::chrono::seconds(5));
  });
  auto held = fs_calls.send("plugin:fs|read_text_file", {{"path", (inside_ / "held.txt").string()}});
  const Seen other = fs_calls.call("plugin:fs|exists", {{"path", inside_.path().string()}});
  EXPECT_EQ(other.value, "true");
  EXPECT_FALSE(held->answered()) << "the held call is still held when the other one is answered";
  go.set_value();
  EXPECT_EQ(held->wait().value, R"("hello")");
}

TEST_F(FsExtensionTest, RefusesAFileOverTheLimitWithoutReadingIt) {
  const fs::path large = inside_ / "large.bin";
  std::ofstream(large).close();
  fs::resize_file(large, kFsReadLimit + 1);  // sparse: costs no disk
  Harness fs_calls = harness();
  const std::uint64_t peak_before = restart_peak_resident_bytes();
  for (const char* command : {"plugin:fs|read_text_file", "plugin:fs|read_file"}) {
    const Seen seen = fs_calls.call(command, {{"path", large.string()}});
    EXPECT_EQ(seen.ok, false) << command;
    EXPECT_EQ(seen.value, read_error(large, "larger than 4 MiB, the most the file-access extension reads"))
        << command;
  }
  EXPECT_LT(peak_resident_bytes() - peak_before, kFsReadLimit / 4) << "the file was not read";
}

// A file's bytes cross as bytes, whatever their values: a large file costs
// its bytes and no text or JSON tree made of them.
TEST_F(FsExtensionTest, ReadsAFileAsItsBytes) {
  std::string every_byte;
  for (int value = 0; value < 256; ++value) every_byte.push_back(static_cast<char>(value));
  std::ofstream(inside_ / "every_byte.bin", std::ios::binary) << every_byte;
  std::ofstream(inside_ / "empty.bin").close();
  const fs::path large = inside_ / "large.bin";
  constexpr std::size_t kLargeSize = kFsReadLimit;
  std::ofstream(large, std::ios::binary) << std::string(kLargeSize, '\xff');
  Harness fs_calls = harness();

  for (const auto& [name, content] : {std::pair{"every_byte.bin", every_byte}, std::pair{"empty.bin", std::string()}}) {
    const Seen seen = fs_calls.call("plugin:fs|read_file", {{"path", (inside_ / name).string()}});
    EXPECT_TRUE(seen.bytes) << name;
    EXPECT_EQ(seen.value, content) << name;
  }

  const std::uint64_t peak_before = restart_peak_resident_bytes();
  const Seen seen = fs_calls.call("plugin:fs|read_file", {{"path", large.string()}});
  const std::uint64_t cost = peak_resident_bytes() - peak_before;
  EXPECT_TRUE(seen.bytes);
  EXPECT_EQ(seen.value, std::string(kLargeSize, '\xff'));
  EXPECT_LT(cost, 2 * kLargeSize) << "a read of " << (kLargeSize >> 20) << " MiB cost " << (cost >> 20) << " MiB";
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
