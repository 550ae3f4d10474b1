#pragma once
// A new executable written beside the one it is to replace, so that the
// replacement is one rename on the same file system: at every moment the
// path holds either the whole old program or the whole new one.
//
// Threads: one object is used by one thread at a time; any thread.
#include <filesystem>
#include <span>

#include "system/file_descriptor.h"
#include "system/result.h"

namespace pixmora::updater {

class StagedExecutable {
 public:
  // Creates an empty, private (0600) temporary file in the folder of
  // `executable`. Fails when the folder cannot be written.
  static Result<StagedExecutable> create(const std::filesystem::path& executable);

  StagedExecutable(StagedExecutable&& other) noexcept;
  StagedExecutable& operator=(StagedExecutable&&) = delete;
  StagedExecutable(const StagedExecutable&) = delete;
  StagedExecutable& operator=(const StagedExecutable&) = delete;
  // Removes the temporary file unless it has replaced the executable.
  ~StagedExecutable();

  const std::filesystem::path& path() const { return path_; }

  // Appends `bytes` to the file.
  Status append(std::span<const char> bytes);

  // Flushes the file to disk, gives it the executable's permission bits and
  // renames it over the executable. On failure the executable is untouched.
  Status replace_executable();

 private:
  StagedExecutable(std::filesystem::path executable, std::filesystem::path path, system::FileDescriptor fd)
      : executable_(std::move(executable)), path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path executable_;
  std::filesystem::path path_;
  system::FileDescriptor fd_;
  bool installed_ = false;
};

}  // namespace pixmora::updater
