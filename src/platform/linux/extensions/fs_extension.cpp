#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "platform/linux/extensions/arguments.h"
#include "platform/linux/extensions/extensions.h"
#include "platform/linux/extensions/worker_call.h"
#include "platform/linux/local_file.h"
#include "system/os_error.h"
#include "system/utf8.h"

namespace pixmora::shell {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// What a command is given on the worker that carries it out.
struct FsRequest {
  fs::path path;
  Json args;
};
using FsCommand = void (*)(const FsRequest& request, const Responder& responder);

std::string read_failure(const fs::path& path, std::string_view cause) {
  return "failed to read file " + path.string() + ": " + std::string(cause);
}

std::string too_large(const fs::path& path) {
  return read_failure(path, "larger than " + std::to_string(kFsReadLimit >> 20) +
                                " MiB, the most the file-access extension reads");
}

// The whole of a regular file of at most kFsReadLimit bytes, or the error
// text. The size the file reports refuses a larger one before any read;
// reading stops one byte past the limit all the same, for a file that
// reports no size (the kernel's own) or grows meanwhile.
Result<std::string> read_bytes(const fs::path& path) {
  auto file = open_regular_file(path.string());
  if (!file) {
    return fail(file.error() == kNotARegularFile ? read_failure(path, "not a regular file")
                                                 : read_failure(path, system::os_error_text(file.error())));
  }
  const auto reported = static_cast<std::uintmax_t>(file->status.st_size);
  if (reported > kFsReadLimit) return fail(too_large(path));
  // One byte more than reported, so that the end shows without growing.
  std::string bytes(reported > 0 ? reported + 1 : std::uintmax_t{1} << 16, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > kFsReadLimit) return fail(too_large(path));
      bytes.resize(std::min<std::uintmax_t>(bytes.size() * 2, kFsReadLimit + 1));
    }
    const ssize_t got = ::read(file->fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(read_failure(path, system::os_error_text(errno)));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

void exists(const FsRequest& request, const Responder& responder) {
  std::error_code error;
  responder.ok_json(fs::exists(request.path, error));
}

void read_file(const FsRequest& request, const Responder& responder) {
  auto bytes = read_bytes(request.path);
  if (!bytes) return responder.err_text(bytes.error());
  responder.ok_bytes(std::move(bytes).value());
}

void read_text_file(const FsRequest& request, const Responder& responder) {
  auto bytes = read_bytes(request.path);
  if (!bytes) return responder.err_text(bytes.error());
  responder.ok_json(system::lossy_utf8(bytes.value()));
}

void read_dir(const FsRequest& request, const Responder& responder) {
  std::error_code error;
  Json entries = Json::array();
  for (fs::directory_iterator it(request.path, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(Json{{"name", system::lossy_utf8(it->path().filename().string())},
                           {"isDirectory", it->is_directory()},
                           {"isFile", it->is_regular_file()},
                           {"isSymlink", it->is_symlink()}});
  }
  if (error) {
    return responder.err_text("failed to read directory " + request.path.string() + ": " + error.message());
  }
  responder.ok_json(entries);
}

void make_dir(const FsRequest& request, const Responder& responder) {
  const bool recursive = request.args.value("options", Json::object()).value("recursive", false);
  std::error_code error;
  if (recursive) {
    fs::create_directories(request.path, error);
  } else {
    fs::create_directory(request.path, error);
  }
  if (error) {
    return responder.err_text("failed to create directory " + request.path.string() + ": " + error.message());
  }
  responder.ok("null");
}

// The granted commands this shell carries out; the others are not found.
const std::map<std::string, FsCommand, std::less<>>& fs_commands() {
  static const std::map<std::string, FsCommand, std::less<>> table{
      {"exists", exists}, {"read_file", read_file}, {"read_text_file", read_text_file},
      {"read_dir", read_dir}, {"mkdir", make_dir},
  };
  return table;
}

// The scope is judged on where the path really leads, so that a link
// inside an allowed folder cannot open a file outside it.
fs::path resolved(const fs::path& path) {
  std::error_code unresolvable;
  fs::path target = fs::weakly_canonical(path, unresolvable);
  return unresolvable ? path : target;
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
    if (!path.is_absolute() || !scope_) {
      call.responder.err_text("forbidden path: " + *text);
      return true;
    }
    // Resolving links touches the file system as much as the command does:
    // a FIFO, a slow disk or a hung network mount holds a worker, never the
    // window.
    answer_on_worker(runtime::blocking_pool(), call.responder, "the file-access extension failed",
                     [scope = scope_, command = found->second, request = FsRequest{path, std::move(call.args)},
                      text = std::move(*text)](const Responder& responder) {
                       if (!scope(resolved(request.path))) return responder.err_text("forbidden path: " + text);
                       command(request, responder);
                     });
    return true;
  }

 private:
  std::function<bool(const fs::path&)> scope_;
};

}  // namespace

std::shared_ptr<Extension> make_fs_extension() { return std::make_shared<FsExtension>(); }

}  // namespace pixmora::shell
