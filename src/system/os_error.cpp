#include "system/os_error.h"

#include <cstring>

namespace pixmora::system {

namespace {
// strerror_r is the XSI form (returns int) on some systems and the GNU form
// (returns the text, maybe not in the buffer) on others.
[[maybe_unused]] const char* description_of(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* description_of(const char* result, const char*) { return result; }
}  // namespace

std::string os_error_text(int error_number) {
  char buffer[256] = {};
  const char* description = description_of(strerror_r(error_number, buffer, sizeof buffer), buffer);
  return std::string(description) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace pixmora::system
