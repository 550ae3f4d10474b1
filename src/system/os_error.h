#pragma once
#include <string>

namespace pixmora::system {

// The operating system's error text for `error_number`: its description,
// then " (os error N)". Thread-safe.
std::string os_error_text(int error_number);

}  // namespace pixmora::system
