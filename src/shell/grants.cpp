/*
 * Builds a permission table in memory and decides from it, for one call at a time, whether a
 * command goes to the plugins, to the application or nowhere. build_grant_table fills the table
 * through grant, and gate reads it through any_match and grant_matches. Nothing is kept between
 * calls, so the answer depends only on the table, the command text and the caller. A command that
 * no rule lets through is refused.
 */
#include "shell/grants.hpp"

#include <algorithm>
#include <initializer_list>

namespace tallyhub::shell {

namespace {

CommandGrant main_window_grant() { return CommandGrant{ExecutionContext::Local, {"main"}, {}, std::nullopt}; }

// Appends to what is already there, so one plugin may be granted in several calls, as "window" is
// below. The key must match the page's command text exactly: "app" with "name" gives
// "plugin:app|name".
void grant(GrantTable& t, std::string_view plugin, std::initializer_list<std::string_view> commands, int times = 1) {
  for (std::string_view c : commands) {
    auto& list = t.allowed["plugin:" + std::string(plugin) + "|" + std::string(c)];
    for (int i = 0; i < times; ++i) list.push_back(main_window_grant());
  }
}

// Origin is tested before labels: a Local grant asked from a foreign page compares true with false
// and fails, even when the label is "main".
bool grant_matches(const CommandGrant& g, const Caller& caller) {
  // A remote grant would match pages by address; every page we accept is our own.
  if ((g.context == ExecutionContext::Local) != caller.local_page) return false;
  // Equality, not a pattern: "main" does not match "main2", and a "*" would be an ordinary
  // character. One hit in either list is enough; a grant with both lists empty matches nobody.
  auto whole = [&](const std::string& pattern) { return pattern == caller.window_label; };
  return std::any_of(g.window_patterns.begin(), g.window_patterns.end(), whole) ||
         std::any_of(g.webview_patterns.begin(), g.webview_patterns.end(), whole);
}

bool any_match(const std::map<std::string, std::vector<CommandGrant>, std::less<>>& grants, std::string_view command,
               const Caller& caller) {
  auto it = grants.find(command);
  if (it == grants.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const CommandGrant& g) { return grant_matches(g, caller); });
}

}  // namespace

GrantTable build_grant_table() {
  GrantTable t;
  grant(t, "app",
        {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
         "supports_multiple_windows", "version"});
  grant(t, "dialog", {"message", "open", "save"});
  grant(t, "event", {"emit", "emit_to", "listen", "unlisten"});
  grant(t, "fs",
        {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
         "read_text_file_lines_next", "scope-app-index", "scope-app-recursive", "write_text_file"});
  grant(t, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
  grant(t, "menu",
        {"append",
         "create_default",
         "get",
         "insert",
         "is_checked",
         "is_enabled",
         "items",
         "new",
         "popup",
         "prepend",
         "remove",
         "remove_at",
         "set_accelerator",
         "set_as_app_menu",
         "set_as_help_menu_for_nsapp",
         "set_as_window_menu",
         "set_as_windows_menu_for_nsapp",
         "set_checked",
         "set_enabled",
         "set_icon",
         "set_text",
         "text"});
  grant(t, "path",
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  grant(t, "process", {"exit", "restart"});
  grant(t, "resources", {"close"});
  grant(t, "tray",
        {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
         "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
  // The updater's default set is granted twice, as are the window getters; a second identical
  // grant changes nothing at the gate.
  grant(t, "updater", {"check", "download", "download_and_install", "install"}, 2);
  grant(t, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  grant(t, "window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                      "scale_factor",       "scene_identifier",   "theme",           "title"},
        2);
  grant(t, "window", {"set_fullscreen", "set_title"});
  // The gate does not read scopes: a granted fs command still comes out as Plugin, and this entry
  // plays no part in that decision.
  t.plugin_scopes.emplace("fs", GrantScope{});
  // Without this label the application's own commands would be refused in every window, since gate
  // finds no caller in an empty list.
  t.command_windows = {"main"};
  return t;
}

GateDecision gate(const GrantTable& table, std::string_view command, const Caller& caller) {
  // Denials come first, so one matching denial outweighs any number of grants for the same
  // command.
  if (any_match(table.denied, command, caller)) return GateDecision::Refused;
  if (any_match(table.allowed, command, caller)) return GateDecision::Plugin;
  // Must stand before the application's rule: an ungranted "plugin:fs|remove" from the main window
  // would otherwise pass as an Application command.
  if (command.starts_with("plugin:")) return GateDecision::Refused;
  // The application declares no permissions of its own, so its commands need no grant, but
  // only our own page in a window that needs them may reach them.
  const bool command_window = std::find(table.command_windows.begin(), table.command_windows.end(),
                                        caller.window_label) != table.command_windows.end();
  if (!table.own_permissions && caller.local_page && command_window) return GateDecision::Application;
  return GateDecision::Refused;
}

// The command is inserted as the page sent it, so an empty name leaves empty quotation marks.
std::string not_allowed_text(std::string_view command) {
  return "فرمان «" + std::string(command) + "» در این پنجره مجاز نیست";
}

}  // namespace tallyhub::shell
