#pragma once
// The context from which the shell is built: the configuration, the page's
// assets and access list, the default window icon and the package facts.
//
// For start-up: call generated_context once, on the configuration thread.
// It returns the context, or fails with a text (the failure report of the
// configuration thread: an address or version that no longer parses, i.e. a
// configuration edited into an invalid state). Start-up writes that text to
// standard error, then its own line saying the generated context panicked
// during creation, and exits with status 101. Nothing is thrown apart from
// std::bad_alloc.
#include <string>

#include "assets/asset_table.h"
#include "config/access_list.h"
#include "config/configuration.h"
#include "config/window_icon.h"
#include "platform/updater/semantic_version.h"
#include "system/result.h"

namespace pixmora::config {

struct PackageInfo {
  std::string name;  // the product name
  updater::SemanticVersion version;  // the same order the update check uses
  std::string authors;
  std::string description;
  std::string package_name;
};

// How the page reaches the core: directly, with no isolating page between.
enum class Pattern { brownfield };

// No tray icon and no scripts for a global page-side interface object: the
// page carries the shell's interface inside its own script.
struct Context {
  Config config;
  assets::AssetTable assets;  // kept as received
  WindowIcon default_window_icon;
  PackageInfo package_info;
  Pattern pattern = Pattern::brownfield;
  AccessList access_list;
};

// Builds a fresh context around `assets`. Reads nothing from disk or the
// environment; touches no shared state; any thread (start-up uses its
// configuration thread).
Result<Context> generated_context(assets::AssetTable assets);

}  // namespace pixmora::config
