/*
 * Checks the access list generated for the page against the names and scopes it should hold. The
 * first test rebuilds every "plugin:extension|command" name from kGranted and compares the two
 * sets, with each name holding a single grant for window "main". The other tests probe allows,
 * opener_allows and fs_scope_allows with accepted and refused inputs. These include labels that
 * come close to "main", embedded NUL bytes, ".." segments and base folders whose names hold glob
 * characters.
 */
#include "config/access_list.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace pixmora::config {
namespace {

using namespace std::string_literals;

// The commands the page's capability resolves to, by extension.
const std::map<std::string, std::vector<std::string>> kGranted = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
             "shell_version"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"exists", "mkdir", "read", "read_dir", "read_file", "read_text_file",
            "read_text_file_lines", "read_text_file_lines_next", "write", "scope-app-index",
            "scope-app-recursive"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
              "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
              "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
              "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
    {"process", {"restart"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
              "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
                "is_visible", "monitor_from_point", "outer_position", "outer_size",
                "primary_monitor", "scale_factor", "theme", "title", "close", "minimize",
                "set_title", "start_dragging"}},
};

TEST(AccessList, HoldsExactlyTheResolvedNamesWithOneGrantForMainEach) {
  std::set<std::string> expected;
  for (const auto& [extension, commands] : kGranted)
    for (const std::string& command : commands) expected.insert("plugin:" + extension + "|" + command);
  // 115 is the sum of the per-extension counts: 7+5+4+11+5+22+2+8+1+1+11+4+4+30. A name listed
  // twice collapses in the set and shows up here as a smaller count.
  ASSERT_EQ(expected.size(), 115u);

  const AccessList list = resolved_access_list();
  std::set<std::string> actual;
  for (const auto& [name, grants] : list.allowed_commands()) {
    actual.insert(name);
    // ASSERT ends the test on the first name that does not have exactly one grant, so front() is
    // never reached on an empty list.
    ASSERT_EQ(grants.size(), 1u) << name;
    EXPECT_EQ(grants.front().windows, std::vector<std::string>{"main"}) << name;
  }
  // Comparing whole sets catches names that are extra as well as names that are missing, which the
  // single-name probes below cannot do.
  EXPECT_EQ(actual, expected);
}

TEST(AccessList, GrantsWhatThePageCallsFromMainOnly) {
  const AccessList list = resolved_access_list();
  for (const char* name :
       {"plugin:process|restart", "plugin:opener|open_url", "plugin:window|set_title",
        "plugin:window|internal_toggle_maximize", "plugin:window|start_dragging",
        "plugin:window|minimize", "plugin:window|close", "plugin:dialog|open",
        "plugin:event|listen", "plugin:event|unlisten", "plugin:updater|check",
        "plugin:updater|download_and_install", "plugin:fs|exists"}) {
    // Window patterns must match the whole label: "main" refuses "main2", "about" and the empty
    // label.
    EXPECT_TRUE(list.allows(name, "main")) << name;
    EXPECT_FALSE(list.allows(name, "about")) << name;
    EXPECT_FALSE(list.allows(name, "main2")) << name;
    EXPECT_FALSE(list.allows(name, "")) << name;
  }
}

TEST(AccessList, RefusesEverythingElse) {
  const AccessList list = resolved_access_list();
  for (const char* name :
       {"plugin:process|exit", "plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|open",
        "plugin:shell|kill", "plugin:opener|open_path", "plugin:fs|write_file",
        "plugin:fs|remove", "plugin:fs|rename", "plugin:fs|copy_file", "plugin:window|maximize",
        "plugin:window|toggle_maximize", "plugin:window|set_size", "plugin:window|hide",
        "plugin:window|show", "plugin:window|create", "plugin:window|close|",
        "plugin:window|Close", "window|close", "plugin:core:window|close"}) {
    // Command names are looked up exactly, so a trailing "|", a change of case, a missing
    // "plugin:" or an extra prefix all miss. Close relatives of granted names, such as window
    // "maximize" next to "internal_toggle_maximize", are refused because they are not in the
    // table.
    EXPECT_FALSE(list.allows(name, "main")) << name;
  }
}

TEST(AccessList, HoldsNothingForTheApplicationsOwnCommands) {
  const AccessList list = resolved_access_list();
  for (const char* command : {"check_ffmpeg", "get_app_version", "get_default_output_dir",
                              "get_video_info", "extract_keyframes", "cancel_extraction"}) {
    for (const auto& [name, grants] : list.allowed_commands())
      EXPECT_EQ(name.find(command), std::string::npos) << name;
  }
}

TEST(OpenerScope, AdmitsWebMailAndPhoneAddressesOnly) {
  const AccessList list = resolved_access_list();
  EXPECT_EQ(list.opener_allow(),
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  for (const char* url : {"https://example.com/pixmora", "http://localhost:8080/a?b=c#d",
                          "mailto:someone@example.com", "tel:+861234567"})
    EXPECT_TRUE(list.opener_allows(url)) << url;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/",
                          "httpx://example.com", "data:text/html,hi", "", " https://example.com"})
    EXPECT_FALSE(list.opener_allows(url)) << url;
  EXPECT_FALSE(list.opener_allows("https://a\0file:///etc"s));
}

TEST(FsScope, AdmitsPathsBelowTheUsersFoldersOnly) {
  const AccessList list = resolved_access_list();
  EXPECT_EQ(list.fs_allow(), (std::vector<std::string>{"$APPDATA/**", "$DOWNLOAD/**",
                                                       "$DOCUMENT/**", "$HOME/**"}));
  // The trailing "/" on app_data shows that separators are stripped before the folder becomes the
  // literal start of the pattern.
  const BaseDirs dirs{"/var/lib/app.pixmora.desktop/", "/home/user/Downloads",
                      "/home/user/Documents", "/home/user"};
  struct Case {
    const char* path;
    bool admitted;
  };
  // "/home/user/./x/../y.png" normalises to "/home/user/y.png" and passes, while
  // "/home/user/../../etc/passwd" becomes "/etc/passwd" and fails. "/home/user/" is trimmed to
  // "/home/user", which lacks the "/" plus further text that "**" needs. "/home/userx" fails
  // because the pattern requires "/home/user/". Relative paths are refused before any matching.
  for (const Case& c : {Case{"/home/user/clip.mp4", true},
                        Case{"/home/user/a/b/.hidden/frame.png", true},
                        Case{"/home/user/Downloads/x.mp4", true},
                        Case{"/var/lib/app.pixmora.desktop/state.json", true},
                        Case{"/home/user/./x/../y.png", true},
                        Case{"/home/user/", false},
                        Case{"/home/user", false},
                        Case{"/home/userx/clip.mp4", false},
                        Case{"/home/user/../../etc/passwd", false},
                        Case{"/etc/passwd", false},
                        Case{"/var/lib/other/state.json", false},
                        Case{"home/user/clip.mp4", false},
                        Case{"clip.mp4", false}})
    EXPECT_EQ(list.fs_scope_allows(c.path, dirs), c.admitted) << c.path;
  // Normalised, this path is "/etc", outside every pattern, and the NUL byte alone would make the
  // matcher refuse it.
  EXPECT_FALSE(list.fs_scope_allows("/home/user/a\0/../../../etc"s, dirs));
}

TEST(FsScope, UnknownFoldersAdmitNothingAndFolderNamesAreLiteral) {
  const AccessList list = resolved_access_list();
  // With no folders known, every "$VAR" pattern expands to nothing, so no path can pass.
  EXPECT_FALSE(list.fs_scope_allows("/home/user/clip.mp4", BaseDirs{}));
  BaseDirs relative;
  relative.home = "relative/home";
  // A relative home folder gives no pattern, and the relative path is refused before that is even
  // checked.
  EXPECT_FALSE(list.fs_scope_allows("relative/home/clip.mp4", relative));

  BaseDirs odd;
  odd.home = "/tmp/we*rd[1]";
  // The folder's "*", "[" and "]" are escaped, so they match only themselves. Without escaping,
  // the pattern would also admit the "weXYZrd1" path that the next check refuses.
  EXPECT_TRUE(list.fs_scope_allows("/tmp/we*rd[1]/clip.mp4", odd));
  EXPECT_FALSE(list.fs_scope_allows("/tmp/weXYZrd1/clip.mp4", odd));
}

}  // namespace
}  // namespace pixmora::config
