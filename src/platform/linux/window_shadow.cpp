#include "platform/linux/window_shadow.h"

#include <array>

namespace pixmora::shell {

namespace {

constexpr char kMarginKey[] = "pixmora-shadow-margin";
constexpr auto kNoShadowStates = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;

// The shadow's darkness falls from the visible edge to nothing at the
// margin's outer edge; a squared fall reads as soft, without a visible rim.
constexpr double kEdgeAlpha = 0.30;
constexpr std::array<double, 5> kFalloffStops = {0.0, 0.25, 0.5, 0.75, 1.0};

// Whether the window's margin can be shown as transparent now.
bool shows_transparency(GtkWindow* window) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  return rgba && gdk_screen_is_composited(screen) && gtk_widget_get_visual(GTK_WIDGET(window)) == rgba;
}

int wanted_margin(GtkWindow* window, GdkWindowState state) {
  return shows_transparency(window) && (state & kNoShadowStates) == 0 ? kShadowWidth : 0;
}

GdkWindowState current_state(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface ? gdk_window_get_state(surface) : GdkWindowState{};
}

// Only the visible part takes the pointer; the margin lets it through. GTK
// keeps the shape and gives it to the window again whenever it is realised.
void update_input_shape(GtkWindow* window) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  if (!child || shadow_margin(window) == 0) return;
  GtkAllocation visible{};
  gtk_widget_get_allocation(child, &visible);
  cairo_region_t* region = cairo_region_create_rectangle(&visible);
  gtk_widget_input_shape_combine_region(GTK_WIDGET(window), region);
  cairo_region_destroy(region);
}

void set_child_margin(GtkWidget* child, int margin) {
  gtk_widget_set_margin_start(child, margin);
  gtk_widget_set_margin_end(child, margin);
  gtk_widget_set_margin_top(child, margin);
  gtk_widget_set_margin_bottom(child, margin);
}

// Grows the window by `delta` on every side (shrinks it when negative) so
// that its visible part keeps its size and its place on the screen.
void grow_around_visible_part(GtkWindow* window, int delta) {
  int width = 0, height = 0;
  if (!gtk_widget_get_mapped(GTK_WIDGET(window))) {
    gtk_window_get_default_size(window, &width, &height);
    if (width > 0 && height > 0) gtk_window_set_default_size(window, width + 2 * delta, height + 2 * delta);
    return;
  }
  int x = 0, y = 0;
  gtk_window_get_size(window, &width, &height);
  gtk_window_get_position(window, &x, &y);
  gtk_window_resize(window, width + 2 * delta, height + 2 * delta);
  gtk_window_move(window, x - delta, y - delta);
}

enum class Geometry { keep_visible_part, follow_window };

void set_margin(GtkWindow* window, int margin, Geometry geometry) {
  const int before = shadow_margin(window);
  if (margin == before) return;
  g_object_set_data(G_OBJECT(window), kMarginKey, GINT_TO_POINTER(margin));
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window))) set_child_margin(child, margin);
  if (geometry == Geometry::keep_visible_part) grow_around_visible_part(window, margin - before);
  if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window))) {
    gdk_window_set_shadow_width(surface, margin, margin, margin, margin);
  }
  if (margin == 0) gtk_widget_input_shape_combine_region(GTK_WIDGET(window), nullptr);
  gtk_widget_queue_draw(GTK_WIDGET(window));
}

void add_falloff(cairo_pattern_t* pattern) {
  for (double at : kFalloffStops) {
    const double left = 1.0 - at;
    cairo_pattern_add_color_stop_rgba(pattern, at, 0, 0, 0, kEdgeAlpha * left * left);
  }
}

// The stretch of one axis that the shadow covers beside the visible part:
// before it (-1), along it (0) or after it (1).
struct Span {
  double start;
  double length;
};

Span span(int side, int visible_start, int visible_length, int margin) {
  if (side < 0) return {static_cast<double>(visible_start - margin), static_cast<double>(margin)};
  if (side > 0) return {static_cast<double>(visible_start + visible_length), static_cast<double>(margin)};
  return {static_cast<double>(visible_start), static_cast<double>(visible_length)};
}

// One of the eight pieces around the visible part: a straight fall beside
// an edge, a round one beyond a corner.
void paint_piece(cairo_t* cr, const GdkRectangle& visible, int margin, int dx, int dy) {
  const Span across = span(dx, visible.x, visible.width, margin);
  const Span down = span(dy, visible.y, visible.height, margin);
  // The point of the visible edge or corner the shadow falls away from.
  const double x = across.start + (dx < 0 ? across.length : 0);
  const double y = down.start + (dy < 0 ? down.length : 0);
  cairo_pattern_t* pattern = dx != 0 && dy != 0 ? cairo_pattern_create_radial(x, y, 0, x, y, margin)
                                                : cairo_pattern_create_linear(x, y, x + dx * margin, y + dy * margin);
  add_falloff(pattern);
  cairo_set_source(cr, pattern);
  cairo_rectangle(cr, across.start, down.start, across.length, down.length);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
}

void paint_shadow(cairo_t* cr, const GdkRectangle& visible, int margin) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx != 0 || dy != 0) paint_piece(cr, visible, margin, dx, dy);
    }
  }
}

// Draws a window whose pixel format can be transparent: the margin is, and
// the visible part shows the window's background until its child draws, as
// it would without the shadow.
gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (!gtk_widget_get_app_paintable(widget) || !child ||
      !gtk_cairo_should_draw_window(cr, gtk_widget_get_window(widget))) {
    return FALSE;
  }
  GtkAllocation visible{};
  gtk_widget_get_allocation(child, &visible);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  if (const int margin = shadow_margin(GTK_WINDOW(widget)); margin > 0) paint_shadow(cr, visible, margin);
  cairo_restore(cr);
  gtk_render_background(gtk_widget_get_style_context(widget), cr, visible.x, visible.y, visible.width, visible.height);
  return FALSE;
}

void on_realize(GtkWidget* widget, gpointer) {
  const int margin = shadow_margin(GTK_WINDOW(widget));
  if (margin > 0) gdk_window_set_shadow_width(gtk_widget_get_window(widget), margin, margin, margin, margin);
}

void on_child_allocated(GtkWidget*, GdkRectangle*, gpointer window) { update_input_shape(GTK_WINDOW(window)); }

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  // The window manager sets the size of a maximised window and gives the
  // old one back on restore: the margin goes and comes within that size.
  if (event->changed_mask & kNoShadowStates) {
    auto* window = GTK_WINDOW(widget);
    set_margin(window, wanted_margin(window, event->new_window_state), Geometry::follow_window);
  }
  return FALSE;
}

void on_composited_changed(GdkScreen*, gpointer window) {
  auto* self = GTK_WINDOW(window);
  set_margin(self, wanted_margin(self, current_state(self)), Geometry::keep_visible_part);
}

}  // namespace

void add_shadow(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  GdkScreen* screen = gtk_widget_get_screen(widget);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  if (rgba && gdk_screen_is_composited(screen)) {
    gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  g_signal_connect(widget, "draw", G_CALLBACK(on_draw), nullptr);
  g_signal_connect_after(widget, "realize", G_CALLBACK(on_realize), nullptr);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  g_signal_connect_object(screen, "composited-changed", G_CALLBACK(on_composited_changed), window, GConnectFlags{});
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window))) {
    g_signal_connect_object(child, "size-allocate", G_CALLBACK(on_child_allocated), window, GConnectFlags{});
  }
  set_margin(window, wanted_margin(window, current_state(window)), Geometry::keep_visible_part);
}

int shadow_margin(GtkWindow* window) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kMarginKey)); }

}  // namespace pixmora::shell
