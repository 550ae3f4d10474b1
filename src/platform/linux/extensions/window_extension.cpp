/*
 * Serves the page's window commands through one static table from name to handler. Queries answer
 * a JSON value read from the GTK window, actions act on it and answer null, and set_title reads
 * its value argument. handle looks the name up and asks `current_` for the main window. It refuses
 * with "window not found" when there is none or when the call names another window by label. Sizes
 * and positions are physical pixels with the shadow margin taken out, and the inner and outer
 * variants answer the same values.
 */
#include <map>

#include "platform/linux/extensions/arguments.h"
#include "platform/linux/extensions/builtin_extensions.h"
#include "platform/linux/page_scripts.h"
#include "platform/linux/window_shadow.h"

namespace pixmora::shell {

namespace {

using Json = nlohmann::ordered_json;
using WindowCommand = std::function<void(MainWindow&, Invocation&)>;

// Before the widget is realised there is no GdkWindow, and the window reports as not minimized.
bool is_minimized(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
}

// The sizes and places answered are those of the visible window, without
// the margin its shadow is drawn in.
Json physical_size(GtkWindow* window) {
  // The margin is removed on both sides. Example: an 820×620 window with a 10-pixel margin at
  // scale 2 answers 1600×1200.
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  const int shadow = 2 * shadow_margin(window);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  return Json{{"width", (width - shadow) * scale}, {"height", (height - shadow) * scale}};
}

// The visible window starts one margin in. Example: position (100, 50) with a 10-pixel margin at
// scale 2 answers (220, 120).
Json physical_position(GtkWindow* window) {
  int x = 0, y = 0;
  gtk_window_get_position(window, &x, &y);
  const int shadow = shadow_margin(window);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  return Json{{"x", (x + shadow) * scale}, {"y", (y + shadow) * scale}};
}

// A command that answers a value of the window.
WindowCommand query(std::function<Json(GtkWindow*)> read) {
  // Adapts a reader of the GtkWindow to a table entry that answers its value.
  return [read = std::move(read)](MainWindow& window, Invocation& call) {
    call.responder.ok_json(read(window.window()));
  };
}

// A command that acts on the window and answers null.
WindowCommand action(std::function<void(MainWindow&)> act) {
  // The action runs before the null answer, so the page's promise settles only after GTK has been
  // asked to act.
  return [act = std::move(act)](MainWindow& window, Invocation& call) {
    act(window);
    call.responder.ok("null");
  };
}

// Without a text value argument it returns without answering here.
void set_title(MainWindow& window, Invocation& call) {
  auto title = text_argument(call, "set_title", "value");
  if (!title) return;
  gtk_window_set_title(window.window(), title->c_str());
  call.responder.ok("null");
}

void toggle_maximize(MainWindow& window) {
  if (gtk_window_is_maximized(window.window())) {
    gtk_window_unmaximize(window.window());
  } else {
    gtk_window_maximize(window.window());
  }
}

// Built once on first use. std::less<> lets handle look up a string_view name without building a
// string.
const std::map<std::string, WindowCommand, std::less<>>& window_commands() {
  static const std::map<std::string, WindowCommand, std::less<>> table{
      {"set_title", set_title},
      {"minimize", action([](MainWindow& w) { gtk_window_iconify(w.window()); })},
      {"close", action([](MainWindow& w) { gtk_window_close(w.window()); })},
      {"start_dragging", action([](MainWindow& w) { w.start_dragging(); })},
      {"internal_toggle_maximize", action(toggle_maximize)},
      {"is_maximized", query([](GtkWindow* w) { return Json(gtk_window_is_maximized(w) != FALSE); })},
      {"is_minimized", query([](GtkWindow* w) { return Json(is_minimized(w)); })},
      {"is_decorated", query([](GtkWindow* w) { return Json(gtk_window_get_decorated(w) != FALSE); })},
      {"is_resizable", query([](GtkWindow* w) { return Json(gtk_window_get_resizable(w) != FALSE); })},
      {"is_focused", query([](GtkWindow* w) { return Json(gtk_window_is_active(w) != FALSE); })},
      {"is_visible", query([](GtkWindow* w) { return Json(gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE); })},
      {"title", query([](GtkWindow* w) { return Json(gtk_window_get_title(w) ? gtk_window_get_title(w) : ""); })},
      {"scale_factor", query([](GtkWindow* w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); })},
      {"inner_size", query(physical_size)},
      {"outer_size", query(physical_size)},
      {"inner_position", query(physical_position)},
      {"outer_position", query(physical_position)},
  };
  return table;
}

class WindowExtension final : public Extension {
 public:
  // `current_` is asked on every call, so the handler always works on whatever window it returns
  // at that moment.
  explicit WindowExtension(std::function<MainWindow*()> current) : current_(std::move(current)) {}

  std::string_view key() const override { return "window"; }
  Status initialise(const ExtensionContext&) override { return succeeded(); }

  std::vector<std::string_view> page_scripts() const override { return {scripts::drag_region}; }

  bool handle(std::string_view command, Invocation& call) override {
    const auto& table = window_commands();
    const auto found = table.find(command);
    if (found == table.end()) return false;
    MainWindow* window = current_();
    // A label that is absent or not a string is ignored; only a string that differs from the
    // calling window is refused.
    const auto label = call.args.find("label");
    const bool other_window = label != call.args.end() && label->is_string() && *label != call.window_label;
    if (!window || !window->window() || other_window) {
      call.responder.err_text("window not found");
      return true;
    }
    found->second(*window, call);
    return true;
  }

 private:
  const std::function<MainWindow*()> current_;
};

}  // namespace

std::shared_ptr<Extension> make_window_extension(std::function<MainWindow*()> current) {
  return std::make_shared<WindowExtension>(std::move(current));
}

}  // namespace pixmora::shell
