#pragma once
// Resizing a window that has no frame: a thin band inside each edge and
// corner, laid over the content, shows the matching resize cursor, and a
// press of the primary button on it hands the window to the window manager
// for a resize from that edge. Everywhere else the content gets the pointer
// as before. The bands are hidden while the window is maximised or full
// screen, where there is nothing to resize.
//
// Threads: main thread only.
#include <gtk/gtk.h>

namespace pixmora::shell {

// How far the bands reach inside the window, in logical pixels.
inline constexpr int kResizeBandWidth = 5;

// Puts `content` into `window` under the bands. The widgets belong to the
// window.
void add_with_resize_bands(GtkWindow* window, GtkWidget* content);

// True while the primary button is down on the pointer over `window`. A
// window manager asked to move or resize after the button went up (a quick
// click) would stay in that mode.
bool primary_button_held(GtkWindow* window);

}  // namespace pixmora::shell
