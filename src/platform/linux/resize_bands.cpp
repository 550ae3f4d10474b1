/*
 * Lays eight thin input-only bands over the window's content in a GtkOverlay, one per edge and
 * corner, each tagged with its kBands entry through object data so the shared callbacks know which
 * band fired. On realize a band sets its own resize cursor. A single primary press on it hands the
 * window to the window manager for a resize from that edge, but only while the button is still
 * down. A window-state handler hides the bands while the window is maximised or full screen and
 * shows them again afterwards.
 */
#include "platform/linux/resize_bands.h"

#include <spdlog/spdlog.h>

namespace pixmora::shell {

namespace {

// One edge or corner: the edge passed to the window manager, the alignments that pin the band
// inside the overlay, and the cursor's name.
struct Band {
  GdkWindowEdge edge;
  GtkAlign across;  // horizontal placement
  GtkAlign down;    // vertical placement
  const char* cursor;
};

// The corners come last so that they lie above the ends of the edges.
constexpr Band kBands[] = {
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, "se-resize"},
};

// Reads back the table entry stored by make_band; the table is static, so the pointer stays valid
// as long as the widget does.
const Band& band_of(GtkWidget* widget) {
  return *static_cast<const Band*>(g_object_get_data(G_OBJECT(widget), "pixmora-resize-band"));
}

void on_band_realize(GtkWidget* widget, gpointer) {
  // The overlay gives each of its children a window of its own: the
  // cursor set there shows over the band and nowhere else.
  GdkWindow* surface = gtk_widget_get_window(widget);
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(surface), band_of(widget).cursor);
  gdk_window_set_cursor(surface, cursor);
  if (cursor) g_object_unref(cursor);
}

gboolean on_band_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
  // Double and triple clicks come as other event types and pass through, so only a single primary
  // press starts a resize.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  auto* window = GTK_WINDOW(gtk_widget_get_toplevel(widget));
  if (!primary_button_held(window)) {
    spdlog::debug("window resize not started: the primary button is no longer held");
    // The press is still consumed, so the content beneath never sees it.
    return TRUE;
  }
  gtk_window_begin_resize_drag(window, band_of(widget).edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

GtkWidget* make_band(const Band& band) {
  GtkWidget* widget = gtk_event_box_new();
  // With no visible window the band still catches the pointer but draws nothing over the content.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(widget), FALSE);
  // The cast only suits g_object_set_data's signature; band_of reads the entry back as const.
  g_object_set_data(G_OBJECT(widget), "pixmora-resize-band", const_cast<Band*>(&band));
  gtk_widget_set_halign(widget, band.across);
  gtk_widget_set_valign(widget, band.down);
  // A FILL direction asks for -1, the natural size stretched by alignment: the north band spans
  // the full width and is 5 pixels high, while a corner is 5 by 5.
  gtk_widget_set_size_request(widget, band.across == GTK_ALIGN_FILL ? -1 : kResizeBandWidth,
                              band.down == GTK_ALIGN_FILL ? -1 : kResizeBandWidth);
  g_signal_connect(widget, "realize", G_CALLBACK(on_band_realize), nullptr);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(on_band_press), nullptr);
  return widget;
}

void show_bands(GtkWidget* overlay, bool shown) {
  // The overlay's bin child is the content; every other child is a band, so only the bands are
  // toggled.
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(overlay));
  GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
  for (GList* child = children; child; child = child->next) {
    if (child->data != content) gtk_widget_set_visible(GTK_WIDGET(child->data), shown);
  }
  // The list is new but its widgets gain no reference, so only the list is freed.
  g_list_free(children);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer overlay) {
  constexpr auto kNothingToResize = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
  // Only a change to maximised or full screen matters; going from maximised to full screen leaves
  // a flag set, so the bands stay hidden.
  if (event->changed_mask & kNothingToResize) {
    show_bands(GTK_WIDGET(overlay), (event->new_window_state & kNothingToResize) == 0);
  }
  return FALSE;
}

}  // namespace

void add_with_resize_bands(GtkWindow* window, GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  for (const Band& band : kBands) gtk_overlay_add_overlay(GTK_OVERLAY(overlay), make_band(band));
  gtk_container_add(GTK_CONTAINER(window), overlay);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), overlay);
}

bool primary_button_held(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  // Before the window is realized there is no surface, so nothing counts as held.
  if (!surface) return false;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
  GdkModifierType held{};
  gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &held);
  return (held & GDK_BUTTON1_MASK) != 0;
}

}  // namespace pixmora::shell
