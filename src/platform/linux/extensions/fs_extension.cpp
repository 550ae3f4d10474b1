#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/linux/extensions/arguments.h"
#include "platform/linux/extensions/extensions.h"
#include "system/utf8.h"

namespace pixmora::shell {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using FsCommand = std::function<void(const fs::path&, Invocation&)>;

std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

void exists(const fs::path& path, Invocation& call) {
  std::error_code error;
  call.responder.ok_json(fs::exists(path, error));
}

void read_file(const fs::path& path, Invocation& call) {
  auto bytes = read_bytes(path);
  if (!bytes) return call.responder.err_text("failed to read file " + path.string());
  Json values = Json::array();
  for (unsigned char byte : *bytes) values.push_back(byte);
  call.responder.ok_json(values);
}

void read_text_file(const fs::path& path, Invocation& call) {
  auto bytes = read_bytes(path);
  if (!bytes) return call.responder.err_text("failed to read file " + path.string());
  call.responder.ok_json(system::lossy_utf8(*bytes));
}

void read_dir(const fs::path& path, Invocation& call) {
  std::error_code error;
  Json entries = Json::array();
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(Json{{"name", system::lossy_utf8(it->path().filename().string())},
                           {"isDirectory", it->is_directory()},
                           {"isFile", it->is_regular_file()},
                           {"isSymlink", it->is_symlink()}});
  }
  if (error) return call.responder.err_text("failed to read directory " + path.string() + ": " + error.message());
  call.responder.ok_json(entries);
}

void make_dir(const fs::path& path, Invocation& call) {
  const bool recursive = call.args.value("options", nlohmann::json::object()).value("recursive", false);
  std::error_code error;
  if (recursive) {
    fs::create_directories(path, error);
  } else {
    fs::create_directory(path, error);
  }
  if (error) return call.responder.err_text("failed to create directory " + path.string() + ": " + error.message());
  call.responder.ok("null");
}

// The granted commands this shell carries out; the others are not found.
const std::map<std::string, FsCommand, std::less<>>& fs_commands() {
  static const std::map<std::string, FsCommand, std::less<>> table{
      {"exists", exists}, {"read_file", read_file}, {"read_text_file", read_text_file},
      {"read_dir", read_dir}, {"mkdir", make_dir},
  };
  return table;
}

class FsExtension final : public Extension {
 public:
  std::string_view key() const override { return "fs"; }

  Status initialise(const ExtensionContext& context) override {
    scope_ = context.setup.fs_scope;
    return succeeded();
  }

  bool handle(std::string_view command, Invocation& call) override {
    const auto found = fs_commands().find(command);
    if (found == fs_commands().end()) return false;
    auto text = text_argument(call, command, "path");
    if (!text) return true;
    const fs::path path = fs::path(*text).lexically_normal();
    if (!path.is_absolute() || !scope_ || !scope_(resolved(path))) {
      call.responder.err_text("forbidden path: " + *text);
      return true;
    }
    found->second(path, call);
    return true;
  }

 private:
  // The scope is judged on where the path really leads, so that a link
  // inside an allowed folder cannot open a file outside it.
  static fs::path resolved(const fs::path& path) {
    std::error_code unresolvable;
    fs::path target = fs::weakly_canonical(path, unresolvable);
    return unresolvable ? path : target;
  }

  std::function<bool(const fs::path&)> scope_;
};

}  // namespace

std::shared_ptr<Extension> make_fs_extension() { return std::make_shared<FsExtension>(); }

}  // namespace pixmora::shell
