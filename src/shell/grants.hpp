#pragma once
// What the pages may call among the shell's plugin commands, and the gate that applies it.
// The application's own commands carry no grant: they pass from the main window's own page to
// the router.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhub::shell {

enum class ExecutionContext { Local, Remote };

struct CommandGrant {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> window_patterns;  // whole-label matches; ours carry no wildcard
  std::vector<std::string> webview_patterns;
  std::optional<uint64_t> scope;
};

struct GrantScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct GrantTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::map<uint64_t, GrantScope> scopes;
  std::map<std::string, GrantScope, std::less<>> plugin_scopes;
  bool own_permissions = false;
  // The windows whose pages reach the application's own commands, by whole label. The splash
  // page calls none: from there a command could rename the venue or empty the database.
  std::vector<std::string> command_windows;
};

// The main window's grants (every key "plugin:<plugin>|<command>"); the splash window has none,
// neither of plugin commands nor of the application's own.
GrantTable build_grant_table();

// Who is calling: the window's label (the web view carries the same) and whether its page is
// served by our own scheme.
struct Caller {
  std::string_view window_label;
  bool local_page;
};

enum class GateDecision { Plugin, Application, Refused };

GateDecision gate(const GrantTable& table, std::string_view command, const Caller& caller);

// The refusal every gated call answers.
std::string not_allowed_text(std::string_view command);

}  // namespace tallyhub::shell
