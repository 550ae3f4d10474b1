#pragma once
// A keystroke waiting on the test process's standard input.
#include <unistd.h>

#include <gtest/gtest.h>

#include "system/file_descriptor.h"

namespace pixmora::testing {

// Gives this process a standard input that holds a "q", as a terminal does
// after that keystroke, for as long as it lives.
class KeystrokeOnStandardInput {
 public:
  KeystrokeOnStandardInput() : saved_(::dup(0)) {
    int fds[2];
    if (::pipe(fds) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    EXPECT_EQ(::write(fds[1], "q\n", 2), 2);
    ::close(fds[1]);
    if (fds[0] != 0) {
      ::dup2(fds[0], 0);
      ::close(fds[0]);
    }
  }
  KeystrokeOnStandardInput(const KeystrokeOnStandardInput&) = delete;
  KeystrokeOnStandardInput& operator=(const KeystrokeOnStandardInput&) = delete;
  ~KeystrokeOnStandardInput() {
    if (saved_) {
      ::dup2(saved_.get(), 0);
    } else {
      ::close(0);
    }
  }

 private:
  system::FileDescriptor saved_;
};

}  // namespace pixmora::testing
