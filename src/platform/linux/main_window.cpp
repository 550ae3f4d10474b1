#include "platform/linux/main_window.h"

#include <cmath>

#include <spdlog/spdlog.h>

#include "platform/linux/page_origin.h"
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
  return std::string(kPageOrigin) + "/" + (url.starts_with('/') ? url.substr(1) : url);
}

void set_icon(GtkWindow* window, const IconPixels& icon) {
  // The pixels are a program constant: wrapped, not copied.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                               icon.width * 4, nullptr, nullptr);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

WebKitWebView* make_view(const WindowParts& parts) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts.context, "user-content-manager",
                                            parts.content, "is-controlled-by-automation",
                                            parts.controlled_by_automation ? TRUE : FALSE, nullptr));
  // A page brought back from the back/forward cache would come without the
  // listeners its bridge had: the page is always loaded afresh.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view), FALSE);
  return view;
}

std::string uri_of(WebKitURIRequest* request) {
  const char* uri = webkit_uri_request_get_uri(request);
  return uri ? uri : "";
}

WebKitNavigationAction* navigation_action(WebKitPolicyDecision* decision) {
  return webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
}

std::string navigation_uri(WebKitPolicyDecision* decision) {
  return uri_of(webkit_navigation_action_get_request(navigation_action(decision)));
}

// A middle click on a link would load it in place of the page; the page
// opens links through the opener, on a plain click.
constexpr guint kMiddleButton = 2;

gboolean refuse(WebKitPolicyDecision* decision, std::string_view what, const std::string& uri) {
  spdlog::warn("{} {}", what, uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  return "ended by the program";
}

// A drag from another program (a file manager's file, a browser's link):
// the view would open what it carries in place of the page. A drag inside
// the page has the view as its source.
bool from_another_program(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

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
  g_signal_connect(self->view_, "load-failed", G_CALLBACK(on_load_failed), self.get());
  g_signal_connect(self->view_, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
  g_signal_connect(self->view_, "context-menu", G_CALLBACK(on_context_menu), self.get());
  g_signal_connect(self->view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), self.get());
  g_signal_connect(self->view_, "drag-motion", G_CALLBACK(on_drag_motion), self.get());
  g_signal_connect(self->view_, "drag-drop", G_CALLBACK(on_drag_drop), self.get());
  g_signal_connect(self->view_, "drag-leave", G_CALLBACK(on_drag_leave), self.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());

  self->page_address_ = page_address(settings.url);
  self->load_page();
  if (settings.visible) {
    gtk_widget_show_all(GTK_WIDGET(window));
    if (settings.focus) gtk_window_present(window);
  }
  return self;
}

MainWindow::~MainWindow() {
  if (reload_source_) g_source_remove(reload_source_);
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
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    window.showing_page_ = is_page_document(uri ? uri : "");
    if (window.on_new_document_) window.on_new_document_();
    // Whatever got past the policy, a document of no response among them
    // (a frame's "about:srcdoc" address given to the window), goes at once.
    if (!window.showing_page_) {
      spdlog::warn("the window showed {}; loading the page again", uri ? uri : "");
      window.load_page_soon();
    }
  }
  if (event == WEBKIT_LOAD_FINISHED) spdlog::debug("page loaded: {}", webkit_web_view_get_uri(view));
}

gboolean MainWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                    gpointer self) {
  if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    spdlog::warn("the window's load of {} failed: {}", failing_uri ? failing_uri : "", error ? error->message : "");
  }
  // No error page: it would be the window's document, with no bridge and no
  // way back. The page shown stays; had it gone already, it comes back.
  auto& window = *static_cast<MainWindow*>(self);
  if (!window.showing_page_) window.load_page_soon();
  return TRUE;
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      const std::string uri = navigation_uri(decision);
      if (webkit_navigation_action_get_mouse_button(navigation_action(decision)) == kMiddleButton) {
        return refuse(decision, "a middle click opens nothing:", uri);
      }
      if (may_navigate(uri)) return FALSE;  // WebKit's own handling goes on to the response
      return refuse(decision, "the window does not go to", uri);
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return refuse(decision, "no new window for", navigation_uri(decision));
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const std::string uri = uri_of(webkit_response_policy_decision_get_request(response));
      if (!may_show_response(webkit_response_policy_decision_is_main_frame_main_resource(response), uri,
                             webkit_response_policy_decision_is_mime_type_supported(response))) {
        return refuse(decision, "the window does not show", uri);
      }
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean MainWindow::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // the page has no context menu, and the browser's items mean nothing here
}

void MainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
  spdlog::error("the page's web process ended ({}); loading the page again", termination_text(reason));
  static_cast<MainWindow*>(self)->load_page();
}

void MainWindow::load_page() const {
  if (view_) webkit_web_view_load_uri(view_, page_address_.c_str());
}

void MainWindow::load_page_soon() {
  // Not from inside a signal of the load it replaces, which WebKit is still
  // going through.
  if (reload_source_) return;
  reload_source_ = g_idle_add(
      [](gpointer self) {
        auto& window = *static_cast<MainWindow*>(self);
        window.reload_source_ = 0;
        window.load_page();
        return G_SOURCE_REMOVE;
      },
      this);
}

gboolean MainWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!from_another_program(context)) return FALSE;
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean MainWindow::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!from_another_program(context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

void MainWindow::on_drag_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer) {
  // The view never saw the drag arrive.
  if (from_another_program(context)) g_signal_stop_emission_by_name(view, "drag-leave");
}

void MainWindow::on_view_close(WebKitWebView*, gpointer self) {
  // The automation closes its browsing context this way.
  if (auto* window = static_cast<MainWindow*>(self)->window_) gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace pixmora::shell
