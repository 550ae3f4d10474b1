#pragma once
#include <filesystem>
#include <optional>

namespace pixmora::shell {

// The path of the running program, when the system tells it. Read it early
// where it matters: once an update has replaced the file, the system names
// the old, deleted program instead. Any thread.
std::optional<std::filesystem::path> running_executable();

}  // namespace pixmora::shell
