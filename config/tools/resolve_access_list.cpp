// Build tool: resolves a capability against the extensions' permission
// manifests into the C++ source of the page's access list.
//
//   pixmora_resolve_access_list <capability .json> <manifest folder> <output .cpp>
//
// A manifest names an extension's commands (each gets an "allow-<command>"
// permission, "_" written "-"), further named permissions (commands and/or
// scope values) and named sets of permissions. Set members without an
// extension key belong to the manifest's own extension. Every command a
// resolved permission allows becomes one grant for the capability's windows;
// a permission without commands adds its scope values, and those given in
// the capability for it, to its extension's global scope.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "source_writer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Permission {
  std::vector<std::string> commands;
  std::vector<json> scope_allow;
};

struct Manifest {
  std::map<std::string, Permission> permissions;
  std::map<std::string, std::vector<std::string>> sets;
};

struct Resolved {
  std::map<std::string, int> grants;  // full command name to its number of grants
  std::map<std::string, std::vector<json>> scopes;
};

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

json read_json(const fs::path& path) {
  std::ifstream in(path);
  if (!in) fail("cannot open " + path.string());
  try {
    return json::parse(in);
  } catch (const json::exception& error) {
    fail(path.string() + ": " + error.what());
  }
}

Manifest parse_manifest(const json& document) {
  // Members are copied out first: iterating a temporary's items() would
  // outlive the temporary.
  const json commands = document.value("commands", json::array());
  const json permissions = document.value("permissions", json::object());
  const json sets = document.value("sets", json::object());
  Manifest manifest;
  for (const std::string command : commands) {
    std::string name = "allow-" + command;
    std::replace(name.begin(), name.end(), '_', '-');
    manifest.permissions[name].commands = {command};
  }
  for (const auto& [name, body] : permissions.items()) {
    if (manifest.permissions.contains(name)) fail("permission " + name + " is defined twice");
    Permission& permission = manifest.permissions[name];
    permission.commands = body.value("commands", std::vector<std::string>{});
    const json scope = body.value("scope", json::object());
    permission.scope_allow = scope.value("allow", std::vector<json>{});
  }
  for (const auto& [name, members] : sets.items()) {
    if (manifest.permissions.contains(name)) fail(name + " is both a set and a permission");
    manifest.sets[name] = members.get<std::vector<std::string>>();
  }
  return manifest;
}

std::map<std::string, Manifest> read_manifests(const fs::path& folder) {
  std::map<std::string, Manifest> manifests;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".json") continue;
    const json document = read_json(entry.path());
    const std::string key = document.at("key");
    if (!manifests.emplace(key, parse_manifest(document)).second) fail("two manifests for " + key);
  }
  return manifests;
}

class Resolver {
 public:
  Resolver(const std::map<std::string, Manifest>& manifests, Resolved& out)
      : manifests_(manifests), out_(out) {}

  void resolve(const std::string& identifier, const std::vector<json>& extra_scope) {
    const std::size_t colon = identifier.rfind(':');
    if (colon == std::string::npos) fail("permission " + identifier + " names no extension");
    const std::string key = identifier.substr(0, colon), name = identifier.substr(colon + 1);
    const auto manifest = manifests_.find(key);
    if (manifest == manifests_.end()) fail("no manifest for the extension of " + identifier);
    if (std::find(stack_.begin(), stack_.end(), identifier) != stack_.end())
      fail("permission set " + identifier + " contains itself");

    if (const auto set = manifest->second.sets.find(name); set != manifest->second.sets.end()) {
      if (!extra_scope.empty()) fail("scope values given for the set " + identifier);
      stack_.push_back(identifier);
      for (const std::string& member : set->second)
        resolve(member.find(':') == std::string::npos ? key + ":" + member : member, {});
      stack_.pop_back();
      return;
    }
    const auto permission = manifest->second.permissions.find(name);
    if (permission == manifest->second.permissions.end()) fail("unknown permission " + identifier);
    add(key, identifier, permission->second, extra_scope);
  }

 private:
  void add(const std::string& key, const std::string& identifier, const Permission& permission,
           const std::vector<json>& extra_scope) {
    if (permission.commands.empty()) {
      auto& scope = out_.scopes[key];
      scope.insert(scope.end(), permission.scope_allow.begin(), permission.scope_allow.end());
      scope.insert(scope.end(), extra_scope.begin(), extra_scope.end());
      return;
    }
    if (!permission.scope_allow.empty() || !extra_scope.empty())
      fail("per-command scopes are not supported: " + identifier);
    const std::string extension = key.starts_with("core:") ? key.substr(5) : key;
    for (const std::string& command : permission.commands)
      ++out_.grants["plugin:" + extension + "|" + command];
  }

  const std::map<std::string, Manifest>& manifests_;
  Resolved& out_;
  std::vector<std::string> stack_;
};

// The two global scopes the shell applies, as plain pattern texts.
std::vector<std::string> scope_patterns(const Resolved& resolved, const std::string& key,
                                        const char* member) {
  std::vector<std::string> patterns;
  const auto scope = resolved.scopes.find(key);
  if (scope == resolved.scopes.end()) return patterns;
  for (const json& value : scope->second) {
    if (value.is_string()) patterns.push_back(value);
    else if (value.is_object() && value.contains(member)) patterns.push_back(value.at(member));
    else fail("scope value of " + key + " is not a pattern: " + value.dump());
  }
  return patterns;
}

std::string list_literal(const std::vector<std::string>& texts) {
  std::string list = "{";
  for (const std::string& text : texts) list += pixmora::codegen::string_literal(text) + ", ";
  return list + "}";
}

std::string access_list_source(const Resolved& resolved, const std::vector<std::string>& windows) {
  for (const auto& [key, values] : resolved.scopes)
    if (key != "fs" && key != "opener") fail("the shell applies no global scope of " + key);
  std::ostringstream source;
  source << "// Generated by pixmora_resolve_access_list from the page's capability. Do not edit.\n"
            "#include \"config/access_list.h\"\n\nnamespace pixmora::config {\n\n"
            "AccessList resolved_access_list() {\n  const Grant grant{"
         << list_literal(windows) << "};\n  AccessList::Commands allowed = {\n";
  for (const auto& [name, count] : resolved.grants) {
    source << "      {" << pixmora::codegen::string_literal(name) << ", {grant";
    for (int i = 1; i < count; ++i) source << ", grant";
    source << "}},\n";
  }
  source << "  };\n  return AccessList(std::move(allowed), "
         << list_literal(scope_patterns(resolved, "fs", "path")) << ",\n                    "
         << list_literal(scope_patterns(resolved, "opener", "url"))
         << ");\n}\n\n}  // namespace pixmora::config\n";
  return source.str();
}

std::string resolve_capability(const fs::path& capability_path, const fs::path& manifest_folder) {
  const json capability = read_json(capability_path);
  if (!capability.value("local", false) || capability.contains("remote"))
    fail("the capability must be for the local page only");
  if (!capability.value("webviews", json::array()).empty()) fail("webview patterns are not supported");
  const auto windows = capability.at("windows").get<std::vector<std::string>>();

  const auto manifests = read_manifests(manifest_folder);
  Resolved resolved;
  Resolver resolver(manifests, resolved);
  for (const json& entry : capability.at("permissions")) {
    if (entry.is_string()) {
      resolver.resolve(entry, {});
    } else {
      if (entry.contains("deny")) fail("scope denials are not supported");
      resolver.resolve(entry.at("identifier"), entry.value("allow", std::vector<json>{}));
    }
  }
  return access_list_source(resolved, windows);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " <capability .json> <manifest folder> <output .cpp>\n";
    return 2;
  }
  try {
    pixmora::codegen::write_file_text(argv[3], resolve_capability(argv[1], argv[2]));
  } catch (const std::exception& failure) {
    std::cerr << argv[0] << ": " << failure.what() << '\n';
    return 1;
  }
  return 0;
}
