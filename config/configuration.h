#pragma once
// The application's build-time configuration, as the shell is built from it.
// Every member has the value the shell assumes when the configuration leaves
// it out; generated_context (context.h) fills in this application's values.
#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/url.h"

namespace pixmora::config {

struct AppSettings {
  std::string product_name;  // also the window's title
  std::string version;       // the semantic version's text
  std::string identifier;    // reverse-domain name, three labels
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

enum class TitleBarStyle { visible, transparent, overlay };
enum class Theme { light, dark };
enum class ScrollBarStyle { platform_default, fluent_overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };

// One window of the window list. Sizes are logical pixels; an empty optional
// is a setting left to the platform or the web view.
struct WindowConfig {
  std::string label = "main";
  bool create = true;  // made by the shell once its event loop is ready
  std::string url = "index.html";
  std::string title;
  double width = 800;
  double height = 600;
  bool center = false;
  std::optional<double> x, y;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<bool> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool focus = true;
  bool focusable = true;
  bool visible = true;
  bool decorations = true;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  bool hidden_title = false;
  std::optional<LogicalPosition> traffic_light_position;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier, window_classname, parent;
  std::optional<Theme> theme;
  bool drag_drop_enabled = true;
  std::optional<std::string> user_agent, additional_browser_args, proxy_url;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;  // the shell's default for the build
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  std::optional<std::vector<std::string>> window_effects;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::platform_default;
};

// The local-file scheme "asset". The shell serves it whenever it is built
// in; `enable` is recorded but not consulted.
struct AssetProtocol {
  bool enable = false;
  std::vector<std::string> scope;  // path globs; "**" is every path
};

struct SecurityConfig {
  std::optional<std::string> csp;      // none: no policy is sent or injected
  std::optional<std::string> dev_csp;  // none in development either
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  AssetProtocol asset_protocol;
  std::map<std::string, std::string> headers;  // extra response headers
  std::vector<std::string> capabilities;       // given inline; the list is resolved apart
};

struct AppSwitches {
  bool macos_private_api = false;
  bool with_global_page_interface = false;  // the page carries its own interface module
  bool enable_gtk_app_id = false;
  bool tray_icon = false;
};

// Used by the build tooling, not at run time.
struct BuildConfig {
  Url dev_url;                 // where development builds load the page from
  std::string frontend_dist;   // relative to the configuration's folder
  std::optional<std::string> before_dev_command, before_build_command, before_bundle_command;
  std::optional<std::string> runner;
  std::vector<std::string> features;
  bool remove_unused_commands = false;
  std::vector<std::string> additional_watch_folders;
};

struct BundleConfig {
  std::vector<std::string> icons;         // in the order packaging takes them
  std::vector<std::string> external_bin;  // shipped beside the executable
  std::vector<std::string> resources;
  std::optional<std::string> publisher, homepage, copyright, category;
  std::optional<std::string> short_description, long_description;
};

struct Config {
  AppSettings app;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  AppSwitches app_switches;
  BuildConfig build;
  BundleConfig bundle;
  // Extension settings by extension key; "updater" holds `endpoints` then
  // `pubkey` (base64 of a minisign public-key file).
  nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
};

}  // namespace pixmora::config
