/*
 * Builds the shell's setup from a shared configuration context. Window settings are copied field
 * by field, and the icon points into the context's pixel buffer. Each callback captures the shared
 * pointer, so the context stays alive as long as the setup does. Page requests go through the
 * asset serving rules, commands and opener addresses through the access list, and local-file paths
 * through the glob scope and the filesystem scope, whose base folders are resolved once here.
 */
#include "app/shell_setup_from_context.h"

#include <fnmatch.h>
#include <glib.h>

#include "assets/asset_request.h"

namespace pixmora::app {

namespace {

shell::WindowSettings window_settings(const config::WindowConfig& window) {
  shell::WindowSettings settings;
  settings.label = window.label;
  settings.url = window.url;
  settings.title = window.title;
  settings.width = window.width;
  settings.height = window.height;
  settings.center = window.center;
  settings.decorations = window.decorations;
  settings.shadow = window.shadow;
  settings.resizable = window.resizable;
  settings.maximized = window.maximized;
  settings.fullscreen = window.fullscreen;
  settings.focus = window.focus;
  settings.visible = window.visible;
  settings.create = window.create;
  return settings;
}

std::optional<std::filesystem::path> special_dir(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  // g_get_user_special_dir gives null when the desktop defines no such folder; that becomes an
  // empty optional rather than an empty path.
  return dir ? std::optional<std::filesystem::path>(dir) : std::nullopt;
}

// Resolved like the paths the file extension checks against them.
std::optional<std::filesystem::path> resolved(std::optional<std::filesystem::path> dir) {
  if (!dir) return dir;
  std::error_code unresolvable;
  // weakly_canonical resolves the existing prefix and normalises the rest; on failure the folder
  // is kept unresolved, so a folder is never dropped, only left as given.
  auto target = std::filesystem::weakly_canonical(*dir, unresolvable);
  return unresolvable ? dir : target;
}

// The folders behind the file scope's variables, as this desktop names them.
config::BaseDirs base_dirs(const config::Context& context) {
  const char* home = g_get_home_dir();
  return config::BaseDirs{
      resolved(std::filesystem::path(g_get_user_data_dir()) / context.config.app.identifier),
      resolved(special_dir(G_USER_DIRECTORY_DOWNLOAD)),
      resolved(special_dir(G_USER_DIRECTORY_DOCUMENTS)),
      resolved(home ? std::optional<std::filesystem::path>(home) : std::nullopt),
  };
}

// The local-file scheme's scope: glob patterns over the whole path, so "**"
// (the configuration's) admits every path.
bool asset_scope_allows(const std::vector<std::string>& scope, const std::filesystem::path& path) {
  for (const auto& pattern : scope) {
    // With no flags, fnmatch lets '*' match '/' too, so one pattern can cover nested paths; the
    // first matching pattern decides, and an empty scope allows nothing.
    if (::fnmatch(pattern.c_str(), path.c_str(), 0) == 0) return true;
  }
  return false;
}

}  // namespace

shell::ShellSetup shell_setup_from_context(std::shared_ptr<const config::Context> context) {
  shell::ShellSetup setup;
  const auto& config = context->config;
  setup.app_name = config.app.product_name;
  setup.version = config.app.version;
  for (const auto& window : config.windows) setup.windows.push_back(window_settings(window));
  const auto& icon = context->default_window_icon;
  if (!icon.rgba.empty()) {
    // The icon borrows the context's pixel buffer instead of copying it; the buffer stays valid
    // because the setup's callbacks hold the same context.
    setup.icon = shell::IconPixels{icon.rgba.data(), static_cast<int>(icon.width), static_cast<int>(icon.height)};
  }
  setup.resolve_page_file = [context](std::string_view request_path) -> std::optional<shell::PageFile> {
    auto found = assets::resolve_asset_request(context->assets, request_path);
    if (!found) return std::nullopt;
    // The path is the key that answered, e.g. "/index.html" for a request of "/", and the bytes
    // are copied into a string.
    return shell::PageFile{found->key, std::string(found->bytes.begin(), found->bytes.end())};
  };
  setup.command_allowed = [context](std::string_view name, std::string_view window) {
    return context->access_list.allows(name, window);
  };
  setup.asset_scope = [context](const std::filesystem::path& path) {
    return asset_scope_allows(context->config.security.asset_protocol.scope, path);
  };
  // The base folders are computed once, when the setup is built, so a later change to the user's
  // folders is not seen by this scope.
  setup.fs_scope = [context, dirs = base_dirs(*context)](const std::filesystem::path& path) {
    return context->access_list.fs_scope_allows(path, dirs);
  };
  setup.opener_scope = [context](std::string_view url) { return context->access_list.opener_allows(url); };
  // Re-parses the dumped text of the plugin configuration, giving the extensions a json value of
  // their own.
  setup.extension_settings = nlohmann::json::parse(config.plugins.dump());
  return setup;
}

}  // namespace pixmora::app
