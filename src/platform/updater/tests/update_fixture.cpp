/*
 * Helpers for the updater tests that drive real tools. run_tool runs a program to completion and
 * throws on failure, and the file and base64 helpers wrap standard streams and libsodium.
 * make_authority and SigningKey create throwaway certificates and minisign keys with the openssl
 * and minisign commands. ServerProcess runs openssl s_server on a port the system picks.
 * HttpsServer serves files under its root in -HTTP mode, each file holding a whole response built
 * by write_response. TricklingServer writes a fixed head and then one byte per interval to the
 * server's standard input.
 */
#include "update_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace pixmora::updater::testing {
namespace fs = std::filesystem;

std::string run_tool(const std::string& program, const std::vector<std::string>& args) {
  // search_path lets tools such as openssl and minisign be found on PATH.
  auto done = system::run_to_completion(program, args, /*search_path=*/true);
  if (!done) throw std::runtime_error(program + " could not be started");
  // The error includes what the program wrote to stderr.
  if (!done->status.success()) throw std::runtime_error(program + " failed: " + done->stderr_bytes);
  return done->stdout_bytes;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::string base64_of(const std::string& bytes) {
  // The encoded length includes room for the terminating zero.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating zero
  return text;
}

std::string from_base64(const std::string& text) {
  // Decoded bytes never outnumber the base64 characters, so the input's size is enough room.
  std::string bytes(text.size(), '\0');
  size_t length = 0;
  // No characters are to be ignored, so whitespace or a line break in text makes decoding fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("not base64: " + text);
  bytes.resize(length);
  return bytes;
}

TestAuthority make_authority(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  // The order of the members is ca_file, server_cert, then server_key.
  TestAuthority made{folder / (name + "-ca.pem"), folder / (name + "-server.pem"), folder / (name + "-server.key")};
  const fs::path ca_key = folder / (name + "-ca.key");
  // Both certificates get an unencrypted P-256 key, valid for one day.
  const std::vector<std::string> ec_key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "1"};
  std::vector<std::string> ca{"req", "-x509", "-subj", "/CN=" + name + " test authority", "-keyout", ca_key.string(),
                              "-out", made.ca_file.string()};
  ca.insert(ca.end(), ec_key.begin(), ec_key.end());
  run_tool("openssl", ca);
  std::vector<std::string> server{"req", "-x509", "-CA", made.ca_file.string(), "-CAkey", ca_key.string(),
                                  "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                  "-keyout", made.server_key.string(), "-out", made.server_cert.string()};
  server.insert(server.end(), ec_key.begin(), ec_key.end());
  run_tool("openssl", server);
  return made;
}

SigningKey::SigningKey(const fs::path& folder, const std::string& name)
    : public_file_(folder / (name + ".pub")), secret_file_(folder / (name + ".key")) {
  fs::create_directories(folder);
  // -W creates the secret key without a password, so signing needs no input.
  run_tool("minisign", {"-G", "-W", "-p", public_file_.string(), "-s", secret_file_.string()});
}

std::string SigningKey::pubkey_setting() const { return base64_of(read_file(public_file_)); }

std::string SigningKey::sign(const fs::path& file, bool legacy) const {
  const fs::path signature = file.string() + ".minisig";
  // -x sets where the signature is written, and it is read back from there.
  std::vector<std::string> args{"-S", "-s", secret_file_.string(), "-m", file.string(), "-x", signature.string()};
  if (legacy) args.push_back("-l");
  run_tool("minisign", args);
  return read_file(signature);
}

ServerProcess::ServerProcess(const fs::path& folder, const TestAuthority& authority, std::vector<std::string> args) {
  fs::create_directories(folder);
  system::SpawnOptions options;
  options.stdin_mode = system::StdinSource::pipe;
  options.stdout_mode = system::Stdio::pipe;
  options.stderr_mode = system::Stdio::null;
  options.search_path = true;
  // -HTTP resolves paths against the working folder, which env sets.
  std::vector<std::string> command{"-C", folder.string(), "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                   authority.server_cert.string(), "-key", authority.server_key.string()};
  command.insert(command.end(), args.begin(), args.end());
  auto child = system::ChildProcess::spawn("env", command, options);
  if (!child) throw std::runtime_error("openssl s_server could not be started");
  child_.emplace(std::move(child.value()));
  output_ = child_->take_stdout();

  // The server names its port on the line "ACCEPT 127.0.0.1:<port>".
  const std::regex accept_line(R"(ACCEPT 127\.0\.0\.1:(\d+)\n)");
  std::string seen;
  std::smatch found;
  // Output is read until the ACCEPT line appears. Each wait lasts at most 10 s, and a timeout or
  // end of output throws with what was seen so far.
  while (!std::regex_search(seen, found, accept_line)) {
    pollfd ready{output_.get(), POLLIN, 0};
    char buffer[256];
    ssize_t got = ::poll(&ready, 1, 10'000) == 1 ? ::read(output_.get(), buffer, sizeof buffer) : -1;
    if (got <= 0) throw std::runtime_error("openssl s_server did not start: " + seen);
    seen.append(buffer, static_cast<size_t>(got));
  }
  // found[1] is the port's digits from the ACCEPT line.
  port_ = std::stoi(found[1]);
}

ServerProcess::~ServerProcess() {
  // The server is killed and then waited for, so it does not outlive the fixture.
  child_->kill();
  (void)child_->wait();
}

std::string ServerProcess::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

HttpsServer::HttpsServer(const fs::path& root, const TestAuthority& authority)
    : process_(root, authority, {"-HTTP"}) {}

TricklingServer::TricklingServer(const fs::path& folder, const TestAuthority& authority, std::string head,
                                 std::chrono::milliseconds interval)
    : process_(folder, authority, {}), input_(process_.take_input()) {
  // Relayed once a client has connected; until then the pipe holds it. The
  // body's bytes are none of the letters s_server takes for commands.
  const std::string whole = head + "\r\n";
  if (::write(input_.get(), whole.data(), whole.size()) != static_cast<ssize_t>(whole.size()))
    throw std::runtime_error("the trickling server took no response head");
  // Writes one "x" per interval until a stop is requested or a write fails, for example once the
  // server has exited.
  trickle_ = std::jthread([fd = input_.get(), interval](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any tick;
    std::unique_lock lock(mutex);
    for (;;) {
      // The predicate never holds, so the wait ends only when the interval passes or a stop is
      // requested. The mutex exists only to satisfy the condition variable.
      tick.wait_for(lock, stop, interval, [] { return false; });
      if (stop.stop_requested() || ::write(fd, "x", 1) != 1) return;
    }
  });
}

void HttpsServer::write_response(const fs::path& root, const std::string& path, const std::string& body,
                                 bool with_length, const std::string& status, const std::string& extra_headers) {
  // Every extra header must end in "\r\n". "Connection: close" marks the end of a body sent
  // without a length.
  std::string head = "HTTP/1.1 " + status + "\r\n" + extra_headers;
  if (with_length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  write_file(root / path, head + "Connection: close\r\n\r\n" + body);
}

ClosedPort::ClosedPort() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Port 0 in the address lets the kernel pick a port, and getsockname reads it back. The socket
  // is never put in listening mode, so connections to it are refused.
  if (!socket_ || ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("no loopback port could be reserved");
  port_ = ntohs(address.sin_port);
}

std::string UpdateServerTest::manifest(const std::string& version, const std::string& target, const std::string& url,
                                       const std::string& signature) {
  // ordered_json keeps the members in the order written, so the dumped text comes out the same
  // every time and a served body can be compared with raw_json.
  nlohmann::ordered_json document{
      {"version", version},
      {"notes", "Faster scene detection."},
      {"pub_date", "2026-12-16T06:00:00Z"},
      {"platforms", {{target, {{"url", url}, {"signature", signature}}}}},
  };
  return document.dump(2);
}

}  // namespace pixmora::updater::testing
