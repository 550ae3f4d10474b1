// A drag source for the end-to-end tests: another program's window that
// offers addresses as a file manager or a browser does, so that a test can
// drag them onto the application with the real pointer (X drag and drop).
//
//   pixmora_e2e_drag_source X Y URI...
//
// Shows a 160 x 120 window at X, Y (screen pixels) whose whole surface is
// the source of one drag offering the URIs. Prints "ready" once the window
// is shown, then, when the drag ends, "dropped" (a target took it) or
// "refused", and exits.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Offer {
  std::vector<gchar*> uris;  // null-terminated, as GTK wants them
  bool refused = false;
};

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
  std::puts("ready");
  std::fflush(stdout);
  return FALSE;
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer offer) {
  gtk_selection_data_set_uris(data, static_cast<Offer*>(offer)->uris.data());
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer offer) {
  static_cast<Offer*>(offer)->refused = true;
  return TRUE;  // no animation back to the source
}

void on_end(GtkWidget*, GdkDragContext*, gpointer offer) {
  std::puts(static_cast<Offer*>(offer)->refused ? "refused" : "dropped");
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s X Y URI...\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  Offer offer;
  for (int i = 3; i < argc; ++i) offer.uris.push_back(argv[i]);
  offer.uris.push_back(nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(area, targets);
  gtk_target_list_unref(targets);

  g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), &offer);
  g_signal_connect(area, "drag-failed", G_CALLBACK(on_failed), &offer);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_end), &offer);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
