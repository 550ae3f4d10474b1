#pragma once
// The application's window: a GTK window holding the web view on the page
// of the app scheme, made from the window settings. The view never leaves
// the page's document: it refuses every other document (the page's other
// files too), new windows and drops from other programs, shows no error
// page and no context menu, and loads the page again when any other
// document was committed or its web process ends. Downloads are refused for
// the whole web context (downloads.h).
//
// Threads: main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/linux/shell_setup.h"
#include "system/result.h"

namespace pixmora::shell {

// The last press of a mouse button in the web view, as a window drag needs it.
struct ButtonPress {
  guint button = 0;
  double x_root = 0;
  double y_root = 0;
  guint32 time = 0;
};

struct WindowParts {
  WebKitWebContext* context = nullptr;              // not owned
  WebKitUserContentManager* content = nullptr;      // not owned
  std::optional<IconPixels> icon;
  bool controlled_by_automation = false;
  std::function<void()> on_destroyed;               // the window is gone
  std::function<void()> on_new_document;            // a page (also a reload) replaced the last
};

class MainWindow {
 public:
  MainWindow() = default;  // use create()
  // Fails with a text when the settings cannot make a window (a size that is
  // not positive, no page address).
  static Result<std::unique_ptr<MainWindow>> create(const WindowSettings& settings, WindowParts parts);

  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  // Destroys the window when it is still open.
  ~MainWindow();

  // Null once the window has been destroyed.
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  std::optional<ButtonPress> last_press() const { return last_press_; }

  // Starts a system move of the window from the last press, but only while
  // the primary button is still held (see primary_button_held).
  void start_dragging() const;

 private:
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                 gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer);
  static void on_drag_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer);

  // Loads the application's page in the view, now or on the loop's next turn.
  void load_page() const;
  void load_page_soon();

  GtkWindow* window_ = nullptr;      // owned by GTK while open
  WebKitWebView* view_ = nullptr;    // owned by window_
  std::string page_address_;         // the app scheme's address of the window's page
  std::optional<ButtonPress> last_press_;
  guint reload_source_ = 0;          // a pending load_page_soon()
  bool showing_page_ = false;        // the last document committed is the page
  std::function<void()> on_destroyed_;
  std::function<void()> on_new_document_;
};

}  // namespace pixmora::shell
