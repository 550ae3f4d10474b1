#include "system/process_children.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace pixmora::system {
namespace {

// The parent named in /proc/<pid>/stat; none once the process is gone.
std::optional<pid_t> parent_of(const std::filesystem::path& process_dir) {
  std::ifstream stat_file(process_dir / "stat");
  std::string stat;
  if (!std::getline(stat_file, stat)) return std::nullopt;
  // "pid (name) state ppid ...": the name may hold spaces and ")", so the
  // fields are counted from the last ")".
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 4 >= stat.size()) return std::nullopt;
  const char* ppid_text = stat.data() + name_end + 4;
  pid_t parent = 0;
  const auto [end, error] = std::from_chars(ppid_text, stat.data() + stat.size(), parent);
  if (error != std::errc()) return std::nullopt;
  return parent;
}

}  // namespace

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parsed != std::errc() || end != name.data() + name.size()) continue;
    if (parent_of(entry.path()) == parent) children.push_back(pid);
  }
  return children;
}

std::size_t end_all_children(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const std::vector<pid_t> children = children_of(::getpid());
    if (children.empty()) return 0;
    for (const pid_t child : children) {
      // A child that leads a group of its own (a child program) takes what
      // it started with it; killing one that is dying already does no harm.
      if (::getpgid(child) == child) ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
      // ECHILD here means that another thread reaped it first.
      ::waitpid(child, nullptr, WNOHANG | __WALL);
    }
    if (std::chrono::steady_clock::now() >= deadline) return children_of(::getpid()).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace pixmora::system
