#include <gtest/gtest.h>

#include "shell/grants.hpp"

using namespace tallyhub::shell;

namespace {

TEST(GrantTable, HoldsTheMainWindowGrantsOnly) {
  GrantTable t = build_grant_table();
  size_t grants = 0;
  for (const auto& [key, list] : t.allowed) {
    EXPECT_TRUE(key.starts_with("plugin:")) << key;
    EXPECT_NE(key.find('|'), std::string::npos) << key;
    for (const auto& g : list) {
      EXPECT_EQ(g.context, ExecutionContext::Local);
      EXPECT_EQ(g.window_patterns, std::vector<std::string>{"main"});
      EXPECT_TRUE(g.webview_patterns.empty());
      EXPECT_FALSE(g.scope);
    }
    grants += list.size();
  }
  EXPECT_EQ(t.allowed.size(), 113u);
  EXPECT_EQ(grants, 145u);
  EXPECT_EQ(t.allowed.at("plugin:updater|check").size(), 2u);
  EXPECT_EQ(t.allowed.at("plugin:window|title").size(), 2u);
  EXPECT_EQ(t.allowed.at("plugin:window|set_title").size(), 1u);
  EXPECT_TRUE(t.denied.empty());
  EXPECT_TRUE(t.scopes.empty());
  ASSERT_EQ(t.plugin_scopes.size(), 1u);
  EXPECT_TRUE(t.plugin_scopes.at("fs").allow.empty());
  EXPECT_TRUE(t.plugin_scopes.at("fs").deny.empty());
  EXPECT_FALSE(t.own_permissions);
}

TEST(Gate, DecidesByKeyWindowAndPageOrigin) {
  const GrantTable t = build_grant_table();
  struct Case {
    const char* command;
    const char* label;
    bool local;
    GateDecision expected;
  } cases[] = {
      // The six commands the front end calls, from main.
      {"plugin:event|emit", "main", true, GateDecision::Plugin},
      {"plugin:updater|check", "main", true, GateDecision::Plugin},
      {"plugin:updater|download_and_install", "main", true, GateDecision::Plugin},
      {"plugin:process|restart", "main", true, GateDecision::Plugin},
      {"plugin:app|version", "main", true, GateDecision::Plugin},
      {"plugin:dialog|open", "main", true, GateDecision::Plugin},
      {"plugin:fs|scope-app-index", "main", true, GateDecision::Plugin},
      // Granted though no page calls them; a doubly granted key like any other.
      {"plugin:window|set_title", "main", true, GateDecision::Plugin},
      {"plugin:window|set_fullscreen", "main", true, GateDecision::Plugin},
      {"plugin:window|is_visible", "main", true, GateDecision::Plugin},
      {"plugin:window|is_visible", "splashscreen", true, GateDecision::Refused},
      // Commands of granted plugins that are not in the list.
      {"plugin:window|close", "main", true, GateDecision::Refused},
      {"plugin:window|close", "splashscreen", true, GateDecision::Refused},
      {"plugin:fs|remove", "main", true, GateDecision::Refused},
      {"plugin:fs|remove", "splashscreen", true, GateDecision::Refused},
      // The splash window holds no grant; another label or a page not of ours neither.
      {"plugin:event|emit", "splashscreen", true, GateDecision::Refused},
      {"plugin:app|version", "Main", true, GateDecision::Refused},
      {"plugin:app|version", "main2", true, GateDecision::Refused},
      {"plugin:app|version", "", true, GateDecision::Refused},
      {"plugin:app|version", "main", false, GateDecision::Refused},
      // The whole key, byte for byte.
      {"plugin:dialog|Open", "main", true, GateDecision::Refused},
      {"plugin:dialog|open ", "main", true, GateDecision::Refused},
      {"plugin:dialog", "main", true, GateDecision::Refused},
      {"plugin:shell|open", "main", true, GateDecision::Refused},
      {"plugin:window|set_size", "main", true, GateDecision::Refused},
      // The application's own commands need no grant from the main window's page; the splash
      // page calls none, so none reach the router from there, the destructive ones included.
      {"get_game_settings", "main", true, GateDecision::Application},
      {"no_such_command", "main", true, GateDecision::Application},
      {"get_game_settings", "main", false, GateDecision::Refused},
      {"get_game_settings", "splashscreen", true, GateDecision::Refused},
      {"set_club_name", "splashscreen", true, GateDecision::Refused},
      {"reset_database", "splashscreen", true, GateDecision::Refused},
      {"no_such_command", "splashscreen", true, GateDecision::Refused},
      {"get_game_settings", "main2", true, GateDecision::Refused},
      {"get_game_settings", "", true, GateDecision::Refused},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gate(t, c.command, Caller{c.label, c.local}), c.expected) << c.command << " from " << c.label;
}

TEST(Gate, RefusalNamesTheCommandAsSent) {
  EXPECT_EQ(not_allowed_text("plugin:event|emit"), "فرمان «plugin:event|emit» در این پنجره مجاز نیست");
}

}  // namespace
