/*
 * Tests that generated_context turns a one-file asset table into the expected build-time context.
 * Each test builds its own context through make_context and checks one area: the single window,
 * the version and names, the identifier's form, the page's security settings, build and bundle
 * paths, the updater plugin, the default window icon and the kept asset table. Some checks reach
 * outside the context, to files under PIXMORA_SOURCE_DIR and to libsodium's base64 decoder, which
 * ties the configuration to the source tree.
 */
#include "config/context.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pixmora::config {
namespace {

// Every test starts from the same one-entry asset table. An error result marks the test failed and
// prints the error text.
Context make_context() {
  const std::uint8_t stream[] = {0x1b};
  auto context = generated_context(assets::AssetTable({{"/index.html", stream}}, {}));
  if (!context) ADD_FAILURE() << context.error();
  return std::move(context).value();
}

// Decodes padded base64 in the original alphabet with libsodium, whose functions need sodium_init
// to have run. The buffer is as long as the input, which is more than decoding can produce. Any
// decoding error gives an empty string, so the caller's next checks fail on it.
std::string base64_decoded(const std::string& text) {
  std::vector<unsigned char> bytes(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

TEST(GeneratedContext, DescribesTheOneFramelessCentredWindow) {
  const Context context = make_context();
  ASSERT_EQ(context.config.windows.size(), 1u);
  const WindowConfig& window = context.config.windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_TRUE(window.create);
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Pixmora");
  EXPECT_EQ(window.width, 1200);
  EXPECT_EQ(window.height, 800);
  EXPECT_TRUE(window.center);
  EXPECT_FALSE(window.decorations);
  EXPECT_TRUE(window.shadow);
  EXPECT_TRUE(window.focus);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
  EXPECT_FALSE(window.fullscreen || window.maximized || window.transparent);
  EXPECT_FALSE(window.x || window.y);
  EXPECT_FALSE(window.min_width || window.min_height || window.max_width || window.max_height);
  EXPECT_FALSE(window.theme);
  EXPECT_FALSE(window.zoom_hotkeys_enabled);
  EXPECT_TRUE(window.drag_drop_enabled);
  EXPECT_FALSE(window.devtools);
}

TEST(GeneratedContext, VersionIsTheProjectVersionAsASemanticVersion) {
  const Context context = make_context();
  EXPECT_EQ(context.config.app.version, PROJECT_VERSION);
  EXPECT_EQ(context.package_info.version, (updater::SemanticVersion{1, 0, 6, {}}));
  EXPECT_EQ(context.package_info.version, updater::parse_semantic_version(PROJECT_VERSION));
  // Text order would put "1.0.10" before "1.0.6", so this holds only if patch numbers compare as
  // numbers (6 < 10).
  EXPECT_LT(context.package_info.version, (updater::SemanticVersion{1, 0, 10, {}}));
  EXPECT_EQ(context.config.app.product_name, "Pixmora");
  EXPECT_EQ(context.package_info.name, "Pixmora");
  EXPECT_EQ(context.package_info.package_name, "Pixmora-app");
}

TEST(GeneratedContext, IdentifierHasThreeLabels) {
  const std::string identifier = make_context().config.app.identifier;
  std::vector<std::string> labels;
  // Splits at each dot and keeps empty pieces. "a.b.c" gives a, b and c, while "a..c" and "a.b."
  // each give an empty label, which the loop after the assertion catches. The condition start <=
  // size lets the text after the last dot, even if it is empty, become a label.
  for (std::size_t start = 0, dot; start <= identifier.size(); start = dot + 1) {
    dot = identifier.find('.', start);
    if (dot == std::string::npos) dot = identifier.size();
    labels.push_back(identifier.substr(start, dot - start));
  }
  ASSERT_EQ(labels.size(), 3u) << identifier;
  for (const std::string& label : labels) EXPECT_FALSE(label.empty()) << identifier;
}

TEST(GeneratedContext, PageGetsNoPolicyAndEveryLocalFile) {
  const Context context = make_context();
  EXPECT_FALSE(context.config.security.csp);
  EXPECT_FALSE(context.config.security.dev_csp);
  EXPECT_EQ(context.config.security.asset_protocol.scope, std::vector<std::string>{"**"});
  EXPECT_EQ(context.pattern, Pattern::brownfield);
  EXPECT_FALSE(context.config.app_switches.with_global_page_interface);
}

TEST(GeneratedContext, BuildAndPackagingSettings) {
  const Context context = make_context();
  const Url& dev = context.config.build.dev_url;
  EXPECT_EQ(dev.scheme, "http");
  EXPECT_EQ(dev.host, "localhost");
  EXPECT_EQ(dev.port, 1420);
  EXPECT_EQ(dev.path, "/");
  EXPECT_EQ(context.config.build.frontend_dist, "../dist");

  const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png",
                                          "icons/128x128@2x.png", "icons/icon.icns",
                                          "icons/icon.ico"};
  EXPECT_EQ(context.config.bundle.icons, icons);
  // Each bundled icon must exist as a regular file under the source folder, so the configuration
  // cannot name an icon the tree lacks.
  for (const std::string& icon : icons)
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(PIXMORA_SOURCE_DIR) / icon))
        << icon;
  EXPECT_EQ(context.config.bundle.external_bin,
            (std::vector<std::string>{"bin/realesrgan-ncnn-vulkan", "bin/ffmpeg"}));
  EXPECT_TRUE(context.config.bundle.resources.empty());
}

TEST(GeneratedContext, UpdaterEndpointIsOneFixedHttpsAddress) {
  const auto& plugins = make_context().config.plugins;
  ASSERT_EQ(plugins.size(), 1u);
  const auto& updater = plugins.at("updater");
  // The two members are "endpoints" and "pubkey", which the next test reads.
  ASSERT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater.begin().key(), "endpoints");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const std::string endpoint = updater.at("endpoints").front();
  EXPECT_TRUE(endpoint.ends_with("/software-support/pixmora_updater.json")) << endpoint;
  // No "{{" remains, so no placeholder is left unfilled.
  EXPECT_EQ(endpoint.find("{{"), std::string::npos) << endpoint;
  const auto parsed = parse_url(endpoint);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->scheme, "https");
  EXPECT_EQ(parsed->path, "/software-support/pixmora_updater.json");
}

TEST(GeneratedContext, PubkeyIsABase64MinisignPublicKeyFile) {
  ASSERT_GE(sodium_init(), 0);
  const std::string pubkey = make_context().config.plugins.at("updater").at("pubkey");
  // 152 base64 characters hold at most 114 bytes: a comment line and a key line, both checked
  // below.
  EXPECT_EQ(pubkey.size(), 152u);
  const std::string file = base64_decoded(pubkey);
  const std::size_t newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos) << "not base64 of a key file";
  const std::string comment = file.substr(0, newline);
  EXPECT_TRUE(comment.starts_with("untrusted comment: ")) << comment;

  // The second line, with one trailing newline removed, is base64 in its turn.
  std::string key_line = file.substr(newline + 1);
  if (key_line.ends_with('\n')) key_line.pop_back();
  const std::string key = base64_decoded(key_line);
  ASSERT_EQ(key.size(), 42u) << "Ed25519 key: algorithm, key id, 32 key bytes";
  EXPECT_EQ(key.substr(0, 2), "Ed");
  // The comment names the key id, printed as a little-endian number.
  char key_id[17];
  // Bytes 2 to 9 are the key id. Printing them from byte 9 down to byte 2 gives its hex, most
  // significant byte first: id bytes 01 02 … 08 print as "0807060504030201". Each snprintf writes
  // two digits and a terminator, and the last terminator ends the 16-digit string.
  for (int i = 0; i < 8; ++i)
    std::snprintf(key_id + 2 * i, 3, "%02X", static_cast<unsigned char>(key[9 - i]));
  EXPECT_TRUE(comment.ends_with(key_id)) << comment << " vs " << key_id;
}

TEST(GeneratedContext, DefaultWindowIconIsTheMarkAt32Pixels) {
  const WindowIcon icon = make_context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Pixel (x, y) starts at byte (y * 32 + x) * 4, and alpha is its fourth byte. The centre (16,
  // 16) reads index 2115, inside the 4096 bytes (32 * 32 * 4).
  const auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(16, 16), 255) << "the square is opaque";
  EXPECT_LT(alpha(0, 0), alpha(16, 16)) << "the corners are soft";
  // The context's span points at the same bytes that default_window_icon returns.
  EXPECT_EQ(icon.rgba.data(), default_window_icon().rgba.data()) << "pixels are not copied";
}

TEST(GeneratedContext, KeepsTheAssetTableAsGiven) {
  const Context context = make_context();
  ASSERT_EQ(context.assets.list().size(), 1u);
  EXPECT_EQ(context.assets.list().front().key, "/index.html");
}

}  // namespace
}  // namespace pixmora::config
