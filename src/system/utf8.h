#pragma once
// Text conversion for bytes that may not be UTF-8 (paths, tool output).
#include <string>
#include <string_view>

namespace pixmora::system {

// Returns `bytes` with every maximal invalid UTF-8 subsequence replaced by
// U+FFFD, as the page expects of every path and tool output it is shown.
// Pure; any thread.
std::string lossy_utf8(std::string_view bytes);

}  // namespace pixmora::system
