#pragma once
// The default window icon: the application's mark at 32 x 32, decoded from
// icons/32x32.png when the program is built.
#include <cstdint>
#include <span>

namespace pixmora::config {

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // 8-bit RGBA, rows from the top; a program constant
};

// A view of the constant pixels; nothing is copied. Any thread.
WindowIcon default_window_icon();

}  // namespace pixmora::config
