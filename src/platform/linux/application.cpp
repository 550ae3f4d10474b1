/*
 * Builds and runs the Linux shell: a GTK loop with one WebKit window whose page talks to native
 * extensions. ApplicationBuilder::build initialises GTK, fills a State with the extensions
 * (built-in ones first), a web context, schemes and a user content manager. It then initialises
 * each extension with its own settings and adds the router, the bridge and the page scripts, in
 * that order. run queues window creation for the loop's first turn and returns how the loop ended.
 * An automation session may create the window earlier.
 */
#include "platform/linux/application.h"

#include <cstdio>

#include "platform/linux/downloads.h"
#include "platform/linux/event_hub.h"
#include "platform/linux/extensions/builtin_extensions.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/main_loop.h"
#include "platform/linux/main_window.h"
#include "platform/linux/page_channel.h"
#include "platform/linux/routing.h"
#include "platform/linux/schemes.h"
#include "platform/linux/script_bridge.h"

namespace pixmora::shell {

// Holds everything the shell owns and serves extensions as their ShellServices. Callbacks receive
// a raw pointer to it, which stays valid as long as the Application owns it.
struct Application::State final : ShellServices {
  State(ShellSetup s, bool automation_allowed) : setup(std::move(s)), automation(automation_allowed) {}

  void send_to_callback(std::uint64_t callback_id, std::string payload_json) override {
    channel->send(callback_id, std::move(payload_json));
  }
  void emit(std::string_view event, std::string payload_json) override { events.emit(event, payload_json); }
  void post_to_main(std::function<void()> work) override { post_to_main_loop(std::move(work)); }
  GtkWindow* main_window() override { return window ? window->window() : nullptr; }
  // Without restart, `ending` keeps its current value when the loop stops.
  void end_loop(bool restart) override {
    if (restart) ending.kind = LoopEnding::Kind::restart;
    gtk_main_quit();
  }

  Status create_windows();
  void add_page_scripts() const;

  // immutable after build
  const ShellSetup setup;
  const bool automation;
  std::shared_ptr<PageChannel> channel = std::make_shared<PageChannel>();
  // The lambda holds its own copy of the shared channel, so events can still be sent through it
  // whatever the member order.
  EventHub events{[channel = channel](std::uint64_t id, std::string payload) { channel->send(id, std::move(payload)); }};
  // Declared after the channel and the events so that they go first: an
  // extension's worker (a download) may still be delivering while they stop.
  std::vector<std::shared_ptr<Extension>> extensions;  // the shell's own first
  CommandHandler handler;
  std::unique_ptr<CallRouter> router;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitUserContentManager> content;
  std::unique_ptr<ScriptBridge> bridge;

  // main thread only
  std::unique_ptr<MainWindow> window;
  LoopEnding ending;
};

namespace {

using State = Application::State;

// A new document's callback ids start again from 1: listeners and values
// meant for the old page must not reach the new one.
void on_new_document(State& state) {
  // Listeners and undelivered replies are dropped together, so neither reaches the new page.
  state.events.clear();
  state.channel->drop_pending();
}

void on_window_destroyed(State& state) {
  // The channel stops sending to the view before the loop is told to end.
  state.channel->detach();
  gtk_main_quit();
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto& state = *static_cast<State*>(data);
  // A session may ask for its view before the loop's first turn made it.
  if (!state.window) {
    if (auto created = state.create_windows(); !created) return nullptr;
  }
  return state.window ? state.window->view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& state = *static_cast<State*>(data);
  // The session is told the application's name. The info object is released once it has been set
  // on the session.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, state.setup.app_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

gboolean create_windows_when_ready(gpointer data) {
  auto& state = *static_cast<State*>(data);
  // An automation session may already have made the window. Then there is nothing to do, and the
  // source is removed either way.
  if (state.window) return G_SOURCE_REMOVE;
  if (auto created = state.create_windows(); !created) {
    // A failed creation ends the loop with setup_failed and the error text, which run then
    // returns.
    state.ending = {LoopEnding::Kind::setup_failed, created.error()};
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

Status State::create_windows() {
  for (const auto& settings : setup.windows) {
    if (!settings.create) continue;
    // Only one window may be created. A second one set to be created fails the whole call, and the
    // first window stays.
    if (window) return fail("only one window is supported; \"" + settings.label + "\" was not created");
    auto made = MainWindow::create(settings, WindowParts{context.get(), content.get(), setup.icon, automation,
                                                         [this] { on_window_destroyed(*this); },
                                                         [this] { on_new_document(*this); }});
    if (!made) return fail(made.error());
    window = std::move(made.value());
    // Replies through the channel go to this window's view.
    channel->attach(window->view());
  }
  // Every window being set to not be created is an error too.
  if (!window) return fail("the configuration creates no window");
  return succeeded();
}

void State::add_page_scripts() const {
  for (const auto& extension : extensions) {
    for (auto source : extension->page_scripts()) {
      const std::string text(source);
      WebKitUserScript* script =
          webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content.get(), script);
      webkit_user_script_unref(script);
    }
  }
}

ApplicationBuilder& ApplicationBuilder::register_extension(std::shared_ptr<Extension> extension) {
  extensions_.push_back(std::move(extension));
  return *this;
}

ApplicationBuilder& ApplicationBuilder::set_command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

ApplicationBuilder& ApplicationBuilder::allow_automation(bool allowed) {
  automation_ = allowed;
  return *this;
}

Result<std::unique_ptr<Application>> ApplicationBuilder::build(ShellSetup setup) {
  // GTK must be initialised before any WebKit object is made. Without a display, build fails here
  // and nothing else is created.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot initialise GTK: no display could be opened");
  auto state = std::make_unique<State>(std::move(setup), automation_);
  State* raw = state.get();
  state->handler = std::move(handler_);
  // The built-in extensions come first, ahead of registered ones, in initialisation, routing and
  // page-script order. The window extension looks the window up at call time, since it does not
  // exist yet.
  state->extensions = {make_event_extension(state->events),
                       make_window_extension([raw] { return raw->window.get(); })};
  state->extensions.insert(state->extensions.end(), extensions_.begin(), extensions_.end());

  state->context.reset(webkit_web_context_new());
  register_schemes(state->context.get(), state->setup);
  refuse_downloads(state->context.get());
  if (state->automation) {
    webkit_web_context_set_automation_allowed(state->context.get(), TRUE);
    g_signal_connect(state->context.get(), "automation-started", G_CALLBACK(on_automation_started), raw);
  }
  state->content.reset(webkit_user_content_manager_new());

  const nlohmann::json no_settings;
  for (const auto& extension : state->extensions) {
    const std::string key(extension->key());
    const auto found = state->setup.extension_settings.find(key);
    // An extension without an entry in extension_settings gets a null JSON value.
    const auto& settings = found != state->setup.extension_settings.end() ? *found : no_settings;
    if (auto ready = extension->initialise(ExtensionContext{state->setup, settings, *state}); !ready) {
      return fail("extension " + key + " failed to initialise: " + ready.error());
    }
  }
  // The router is made only after every extension has initialised. One failure stops build before
  // it.
  state->router = std::make_unique<CallRouter>(state->setup.command_allowed, state->handler, state->extensions);
  // The bridge's own script goes first, before the page scripts that call.
  state->bridge = std::make_unique<ScriptBridge>(state->content.get(), *state->router, "main", [raw] {
    WebKitWebView* view = raw->window ? raw->window->view() : nullptr;
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return std::string(uri ? uri : "");
  });
  // Page scripts are added after the bridge's script, so they run after it at document start.
  state->add_page_scripts();
  return std::make_unique<Application>(std::move(state));
}

Application::Application(std::unique_ptr<State> state) : state_(std::move(state)) {}

Application::~Application() {
  // The window, and with it the view, is dropped before the bridge. The remaining members go in
  // reverse order of declaration when state_ is destroyed.
  state_->window.reset();
  state_->bridge.reset();
}

LoopEnding Application::run() {
  // Windows are made on the loop's first idle turn, so a failure can end the loop with
  // setup_failed.
  g_idle_add(create_windows_when_ready, state_.get());
  gtk_main();
  return state_->ending;
}

void Application::shut_down(std::chrono::steady_clock::time_point deadline) {
  for (const auto& extension : state_->extensions) extension->shut_down(deadline);
}

void Application::emit(std::string_view event, std::string payload_json) {
  state_->emit(event, std::move(payload_json));
}

}  // namespace pixmora::shell
