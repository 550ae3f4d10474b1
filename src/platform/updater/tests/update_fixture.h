#pragma once
// What the updater's tests need, all made at test time in a temporary
// folder: a certificate authority and a server certificate for 127.0.0.1
// (openssl), a loopback HTTPS server that answers each path with a file
// holding a complete HTTP response (openssl s_server -HTTP), and minisign
// key pairs with signatures (the minisign tool). Helpers throw
// std::runtime_error when a tool fails, which fails the running test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/testing/video_fixture.h"
#include "system/child_process.h"
#include "system/file_descriptor.h"

namespace pixmora::updater::testing {

using pixmora::testing::TempDir;

// Standard output of `program` (looked up on PATH) run with `args`.
std::string run_tool(const std::string& program, const std::vector<std::string>& args);

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& bytes);
std::string base64_of(const std::string& bytes);
std::string from_base64(const std::string& text);

// A test certificate authority and a certificate it issued for the
// address 127.0.0.1 only.
struct TestAuthority {
  std::filesystem::path ca_file;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
};
TestAuthority make_authority(const std::filesystem::path& folder, const std::string& name);

// A minisign key pair without a password.
class SigningKey {
 public:
  SigningKey(const std::filesystem::path& folder, const std::string& name);
  // The form the update settings hold: base64 of the public-key file.
  std::string pubkey_setting() const;
  // The text of a signature file for `file`: prehashed unless `legacy`.
  std::string sign(const std::filesystem::path& file, bool legacy) const;

 private:
  std::filesystem::path public_file_;
  std::filesystem::path secret_file_;
};

// openssl s_server on 127.0.0.1 and a free port, run with `args` in the
// folder `folder`; killed when dropped.
class ServerProcess {
 public:
  ServerProcess(const std::filesystem::path& folder, const TestAuthority& authority, std::vector<std::string> args);
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess();

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  // The server's standard input: what it relays to a client without -HTTP.
  system::FileDescriptor take_input() { return child_->take_stdin(); }

 private:
  std::optional<system::ChildProcess> child_;
  system::FileDescriptor output_;
  int port_ = 0;
};

// A loopback server serving the files of `root`; stopped when dropped.
class HttpsServer {
 public:
  HttpsServer(const std::filesystem::path& root, const TestAuthority& authority);

  int port() const { return process_.port(); }
  std::string url(const std::string& path) const { return process_.url(path); }

  // Writes `root`/`path` as a complete response with `body`, with a
  // Content-Length header only when `with_length`.
  static void write_response(const std::filesystem::path& root, const std::string& path, const std::string& body,
                             bool with_length = true, const std::string& status = "200 OK",
                             const std::string& extra_headers = "");

 private:
  ServerProcess process_;
};

// A loopback server that answers whatever is asked, once, and slowly: the
// head of an HTTP response (`head`: its status line and headers) at once,
// then a body of one byte per `interval` for as long as it lives. So slow
// an answer outlasts any limit on the time or the rate of a transfer.
class TricklingServer {
 public:
  TricklingServer(const std::filesystem::path& folder, const TestAuthority& authority, std::string head,
                  std::chrono::milliseconds interval);

  std::string url(const std::string& path) const { return process_.url(path); }

 private:
  // In this order, so that the trickle stops before the pipe closes and the
  // server goes: nothing writes to a pipe without a reader.
  ServerProcess process_;
  system::FileDescriptor input_;
  std::jthread trickle_;
};

// A loopback port where a socket is bound but nothing listens, so a
// connection is refused at once and no other test can take the port.
class ClosedPort {
 public:
  ClosedPort();
  int port() const { return port_; }

 private:
  system::FileDescriptor socket_;
  int port_ = 0;
};

// A running loopback server with its authority, and the maker's key.
class UpdateServerTest : public ::testing::Test {
 protected:
  static constexpr const char* manifest_path = "software-support/pixmora_updater.json";

  // A manifest offering `version` with one platform entry for `target`.
  static std::string manifest(const std::string& version, const std::string& target, const std::string& url,
                              const std::string& signature);

  TempDir folder_;
  std::filesystem::path root_ = folder_ / "www";
  TestAuthority authority_ = make_authority(folder_ / "tls", "loopback");
  SigningKey key_{folder_ / "keys", "maker"};
  HttpsServer server_{root_, authority_};
};

}  // namespace pixmora::updater::testing
