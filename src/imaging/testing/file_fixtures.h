#pragma once
// Fixtures for tests of files written: the names in a folder, and a size
// limit under which writes fail part-way.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace pixmora::testing {

// The names of a folder's entries, sorted.
inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A shell line for a stand-in program that turns the compressed pixels of
// the PNG file `file` (a shell word, "$f" say) into zeros in place: its
// signature, its IHDR chunk and, of its one IDAT chunk, the length, type
// and checksum stay, and so does IEND. Its header still names its size;
// its pixels no longer decode.
inline std::string spoil_png_pixels(const std::string& file) {
  return "dd if=/dev/zero of=" + file + " bs=1 seek=41 count=$(($(stat -c %s " + file +
         ") - 57)) conv=notrunc 2>/dev/null\n";
}

// A write that fails part-way, without root or a special mount: while a
// FileSizeLimit lives, no regular file of this process (all its threads, and
// children started meanwhile) may grow beyond `bytes`. The write that would
// cross it fails with EFBIG, or writes only up to it; SIGXFSZ, which would
// end the process, is ignored meanwhile. Pipes and terminals are not
// limited. Both are restored when it is dropped.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit: raising it back needs no privilege.
    const rlimit limited{bytes, previous_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  void (*previous_handler_)(int) = nullptr;
};

}  // namespace pixmora::testing
