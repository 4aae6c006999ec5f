#pragma once
// The compiled-in configuration the shell runs with: identity, the two window definitions,
// plugin settings, grants and the embedded front end. Literal data; nothing changes at run time.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/json.hpp"
#include "shell/assets.hpp"
#include "shell/grants.hpp"

namespace tallyhub::shell {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  bool center = false;
  bool resizable = true;
  bool focus = true;
  bool transparent = false;
  bool visible = true;
  bool decorations = true;
  bool skip_taskbar = false;
  bool drag_drop_enabled = true;
  std::optional<bool> devtools;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string install_mode;
};

// 32 × 32 RGBA pixels.
using WindowIcon = std::array<uint8_t, 32 * 32 * 4>;

struct AppContext {
  AppIdentity identity;
  std::vector<WindowConfig> windows;  // created in this order
  std::map<std::string, commands::ojson> plugin_settings;
  AssetTable assets;
  WindowIcon default_icon{};
  PackageInfo package;
  GrantTable grants;

  const WindowConfig* window(std::string_view label) const;
};

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kSplashWindow = "splashscreen";

AppIdentity app_identity();
std::vector<WindowConfig> window_definitions();
UpdaterConfig updater_config();
commands::ojson to_plugin_settings(const UpdaterConfig& config);
// Our emblem, drawn in code: a game controller on a red-orange disc, transparent outside it.
WindowIcon default_window_icon();
// Parses "major.minor.patch"; nothing for any other form.
std::optional<SemVer> parse_semver(std::string_view text);

// Builds the record from the literals and moves the asset table in. Throws only on a broken
// literal (the version), which start-up turns into exit status 101.
AppContext build_app_context(AssetTable assets);

}  // namespace tallyhub::shell
