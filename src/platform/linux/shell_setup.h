#pragma once
// What the shell is built from: the window list, the page's files, the
// access list and scopes, and the extensions' settings. The application
// fills it from its build-time configuration; the shell keeps it unchanged.
//
// Threads: immutable once the application is built; the functions it holds
// must be callable from the main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pixmora::shell {

struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";  // a page of the app scheme
  std::string title;
  double width = 800;
  double height = 600;
  bool center = false;
  bool decorations = true;
  bool shadow = true;  // drawn around a window without decorations
  bool resizable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool focus = true;
  bool visible = true;
  bool create = true;
};

// A window icon held as a program constant: rows of 8-bit RGBA from the top.
struct IconPixels {
  const std::uint8_t* rgba = nullptr;
  int width = 0;
  int height = 0;
};

// A file of the page found for a request: its key and its bytes.
struct PageFile {
  std::string path;
  std::string bytes;
};

struct ShellSetup {
  std::string app_name;   // also the automation's browser name
  std::string version;
  std::vector<WindowSettings> windows;
  std::optional<IconPixels> icon;

  // The page's file for a request path of the app scheme; nothing when no
  // file and no fallback exists.
  std::function<std::optional<PageFile>(std::string_view request_path)> resolve_page_file;
  // Whether the page of window `window_label` may call the extension command
  // `full_name` ("plugin:x|y").
  std::function<bool(std::string_view full_name, std::string_view window_label)> command_allowed;
  // Whether the local-file scheme may serve `path`.
  std::function<bool(const std::filesystem::path& path)> asset_scope;
  // Whether the file-access extension may touch `path`. Called from the
  // extension's workers: any thread.
  std::function<bool(const std::filesystem::path& path)> fs_scope;
  // Whether the opener may open `url`.
  std::function<bool(std::string_view url)> opener_scope;

  // Settings of the extensions by key ("updater": {endpoints, pubkey}).
  nlohmann::json extension_settings = nlohmann::json::object();
};

}  // namespace pixmora::shell
