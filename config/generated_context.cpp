#include <string>
#include <utility>

#include "config/context.h"

namespace pixmora::config {
namespace {

// The version that get_app_version replies as well; the two change together.
constexpr const char* kVersion = "1.0.6";
constexpr const char* kProductName = "Pixmora";
constexpr const char* kDevUrl = "http://localhost:1420/";

WindowConfig main_window() {
  WindowConfig window;  // label "main", page "index.html", created by the shell
  window.title = kProductName;
  window.width = 1200;
  window.height = 800;
  window.center = true;
  window.decorations = false;  // the page draws its own title bar
  return window;
}

SecurityConfig security() {
  SecurityConfig settings;
  // Key frames from any output folder are previewed through the scheme.
  settings.asset_protocol.scope = {"**"};
  return settings;
}

BundleConfig bundle() {
  BundleConfig settings;
  settings.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  settings.external_bin = {"bin/realesrgan-ncnn-vulkan", "bin/ffmpeg"};
  return settings;
}

// The host, key and authorities are build options (config/CMakeLists.txt).
// The endpoint holds no placeholders, so every version on every platform
// reads one file.
nlohmann::ordered_json plugins() {
  nlohmann::ordered_json updater;
  updater["endpoints"] = {"https://" PIXMORA_UPDATE_HOST "/software-support/pixmora_updater.json"};
  updater["pubkey"] = PIXMORA_UPDATE_PUBKEY;
  // Only a build that names its own authorities says so; the others keep
  // the system's store.
  if (const std::string ca_file = PIXMORA_UPDATE_CA_FILE; !ca_file.empty()) updater["caFile"] = ca_file;
  return {{"updater", std::move(updater)}};
}

}  // namespace

Result<Context> generated_context(assets::AssetTable assets) {
  Config config;
  config.app = {kProductName, kVersion, "app.pixmora.desktop"};
  config.windows = {main_window()};
  config.security = security();

  auto dev_url = parse_url(kDevUrl);
  if (!dev_url) return fail("development address: " + dev_url.error());
  config.build.dev_url = std::move(dev_url.value());
  config.build.frontend_dist = "../dist";
  config.bundle = bundle();
  config.plugins = plugins();

  auto version = updater::parse_semantic_version(kVersion);
  if (!version)
    return fail(std::string("package version: invalid semantic version \"") + kVersion + "\"");
  PackageInfo package{kProductName, std::move(*version), "The Pixmora developers", "", "Pixmora-app"};

  return Context{std::move(config),  std::move(assets),   default_window_icon(),
                 std::move(package), Pattern::brownfield, resolved_access_list()};
}

}  // namespace pixmora::config
