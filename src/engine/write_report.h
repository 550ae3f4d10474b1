#pragma once
// What became of the files that one phase of a job set out to write.
#include <cstdint>
#include <string>
#include <utility>

namespace pixmora {

struct WriteReport {
  uint32_t attempted = 0;
  uint32_t failed = 0;
  std::string first_failure;  // the error text of the first file that failed

  void add_failure(std::string text) {
    if (failed++ == 0) first_failure = std::move(text);
  }
};

}  // namespace pixmora
