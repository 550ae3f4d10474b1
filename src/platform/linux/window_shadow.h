#pragma once
// The shadow of a window without a frame. No window manager draws one for a
// frameless window, so the window draws its own, in a transparent margin
// around its child. Only a compositing manager shows that margin as
// transparent: where the screen is not composited the window gets no margin
// and no shadow, and stays exactly as it would be without this module. While
// the window is maximised or full screen the margin goes too.
//
// The margin is not part of the window for anything but the eye: the pointer
// passes through it to whatever lies behind (unless a window manager's frame
// around the window ignores its input shape, as openbox's does), and the
// window manager is told its width (_GTK_FRAME_EXTENTS), so that a manager
// that reads it places and maximises the visible part. The child keeps the
// window's size as set before the shadow was added; the margin lies around it.
//
// A compositing manager that stops while the window is open takes the shadow
// away at once; one that starts later gives the window its shadow only when
// it is next opened (the window's pixel format is chosen when it is made).
//
// Threads: main thread only.
#include <gtk/gtk.h>

namespace pixmora::shell {

// How far the shadow reaches beyond the visible edges, in logical pixels.
inline constexpr int kShadowWidth = 24;

// Gives `window` its shadow. Call once its child, the visible part, is in
// place and its default size is set, before it is shown.
void add_shadow(GtkWindow* window);

// The width of the shadow's margin on each side of `window` now, in logical
// pixels: 0 when it has none.
int shadow_margin(GtkWindow* window);

}  // namespace pixmora::shell
