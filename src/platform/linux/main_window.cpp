#include "platform/linux/main_window.h"

#include <cmath>

#include <spdlog/spdlog.h>

#include "platform/linux/resize_bands.h"
#include "platform/linux/window_shadow.h"

namespace pixmora::shell {

namespace {

Status check_settings(const WindowSettings& settings) {
  if (!(settings.width > 0) || !(settings.height > 0) || !std::isfinite(settings.width) ||
      !std::isfinite(settings.height)) {
    return fail("window \"" + settings.label + "\" has no usable size " + std::to_string(settings.width) + " x " +
                std::to_string(settings.height));
  }
  if (settings.url.empty()) return fail("window \"" + settings.label + "\" has no page");
  return succeeded();
}

std::string page_address(const std::string& url) {
  return "app://localhost/" + (url.starts_with('/') ? url.substr(1) : url);
}

void set_icon(GtkWindow* window, const IconPixels& icon) {
  // The pixels are a program constant: wrapped, not copied.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                               icon.width * 4, nullptr, nullptr);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

WebKitWebView* make_view(const WindowParts& parts) {
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts.context, "user-content-manager",
                                      parts.content, "is-controlled-by-automation",
                                      parts.controlled_by_automation ? TRUE : FALSE, nullptr));
}

}  // namespace

Result<std::unique_ptr<MainWindow>> MainWindow::create(const WindowSettings& settings, WindowParts parts) {
  if (auto checked = check_settings(settings); !checked) return fail(checked.error());
  auto self = std::make_unique<MainWindow>();
  self->on_destroyed_ = std::move(parts.on_destroyed);
  self->on_new_document_ = std::move(parts.on_new_document);
  self->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = self->window_;
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(std::lround(settings.width)),
                              static_cast<int>(std::lround(settings.height)));
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_decorated(window, settings.decorations);
  if (settings.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (parts.icon && parts.icon->rgba) set_icon(window, *parts.icon);
  if (settings.maximized) gtk_window_maximize(window);
  if (settings.fullscreen) gtk_window_fullscreen(window);

  self->view_ = make_view(parts);
  // A window manager's frame is where a decorated window is resized; a
  // frameless one brings its own edges.
  if (settings.resizable && !settings.decorations) {
    add_with_resize_bands(window, GTK_WIDGET(self->view_));
  } else {
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->view_));
  }
  if (settings.shadow && !settings.decorations) add_shadow(window);
  g_signal_connect(self->view_, "button-press-event", G_CALLBACK(on_button_press), self.get());
  g_signal_connect(self->view_, "close", G_CALLBACK(on_view_close), self.get());
  g_signal_connect(self->view_, "load-changed", G_CALLBACK(on_load_changed), self.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());

  webkit_web_view_load_uri(self->view_, page_address(settings.url).c_str());
  if (settings.visible) {
    gtk_widget_show_all(GTK_WIDGET(window));
    if (settings.focus) gtk_window_present(window);
  }
  return self;
}

MainWindow::~MainWindow() {
  if (!window_) return;
  on_destroyed_ = nullptr;
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::start_dragging() const {
  if (!window_ || !last_press_) {
    spdlog::debug("window drag not started: no button press seen");
    return;
  }
  if (!primary_button_held(window_)) {
    spdlog::debug("window drag not started: the primary button is no longer held");
    return;
  }
  spdlog::debug("window drag from button {} at {}, {}", last_press_->button, last_press_->x_root, last_press_->y_root);
  gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_->button),
                             static_cast<gint>(last_press_->x_root), static_cast<gint>(last_press_->y_root),
                             last_press_->time);
}

gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  static_cast<MainWindow*>(self)->last_press_ = ButtonPress{event->button, event->x_root, event->y_root, event->time};
  return FALSE;  // the page still gets the press
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->window_ = nullptr;
  window->view_ = nullptr;
  if (auto notify = std::move(window->on_destroyed_)) notify();
}

void MainWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto& window = *static_cast<MainWindow*>(self);
  if (event == WEBKIT_LOAD_COMMITTED && window.on_new_document_) window.on_new_document_();
  if (event == WEBKIT_LOAD_FINISHED) spdlog::debug("page loaded: {}", webkit_web_view_get_uri(view));
}

void MainWindow::on_view_close(WebKitWebView*, gpointer self) {
  // The automation closes its browsing context this way.
  if (auto* window = static_cast<MainWindow*>(self)->window_) gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace pixmora::shell
