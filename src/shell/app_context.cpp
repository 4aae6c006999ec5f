/*
 * Builds the constant configuration that the shell runs with. build_app_context calls the small
 * functions above it for the separate parts and gathers their results with the asset table handed
 * in. The version text is parsed on the way, and anything but three dotted numbers stops the build
 * with an exception. The updater's endpoint and key come in as macros, and compilation stops when
 * either is undefined.
 */
#include "shell/app_context.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <stdexcept>

#include "window_icon_data.hpp"

#ifndef TALLYHUB_UPDATER_ENDPOINT
#error "TALLYHUB_UPDATER_ENDPOINT comes from the build settings"
#endif
#ifndef TALLYHUB_UPDATER_PUBKEY
#error "TALLYHUB_UPDATER_PUBKEY comes from the build settings"
#endif

namespace tallyhub::shell {

// The pointer leads into windows, so it holds only while that vector is neither changed nor
// destroyed; an unknown label gives null.
const WindowConfig* AppContext::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

AppIdentity app_identity() { return AppIdentity{"tallyhub-app", TALLYHUB_VERSION, "com.tallyhub.app"}; }

std::vector<WindowConfig> window_definitions() {
  WindowConfig splash;
  splash.label = kSplashWindow;
  splash.url = "splashscreen.html";
  splash.width = 420;
  splash.height = 300;
  splash.center = true;
  splash.resizable = false;
  splash.focus = false;
  splash.transparent = true;
  splash.visible = true;
  splash.decorations = false;
  splash.skip_taskbar = true;
  splash.drag_drop_enabled = true;

  WindowConfig main;
  main.label = kMainWindow;
  main.url = "index.html";
  main.width = 1280;
  main.height = 800;
  main.min_width = 1024;
  main.min_height = 680;
  main.center = true;
  main.resizable = true;
  main.focus = true;
  main.transparent = false;
  // The main window starts hidden while the splash window starts visible, so it stays unseen until
  // it is shown by its label.
  main.visible = false;
  main.decorations = true;
  main.skip_taskbar = false;
  main.drag_drop_enabled = false;
  // The field is optional, so this explicit false differs from the splash window, where the
  // setting stays unset.
  main.devtools = false;
  return {splash, main};
}

UpdaterConfig updater_config() {
  return UpdaterConfig{{TALLYHUB_UPDATER_ENDPOINT}, TALLYHUB_UPDATER_PUBKEY, "passive"};
}

commands::ojson to_plugin_settings(const UpdaterConfig& config) {
  commands::ojson endpoints = commands::ojson::array();
  for (const auto& e : config.endpoints) endpoints.push_back(e);
  return commands::ojson{{"endpoints", endpoints},
                         {"pubkey", config.pubkey},
                         {"windows", commands::ojson{{"installMode", config.install_mode}}}};
}

// Reads three unsigned numbers with a dot after each of the first two. "1.20.3" gives 1, 20 and 3;
// "1.2" fails at the absent second dot, "1.2.3-beta" at the leftover text, and a number too large
// for 64 bits in from_chars.
std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return v;
}

WindowIcon default_window_icon() {
  // The pixels come from the emblem picture (tools/emblem), embedded at build time.
  static_assert(sizeof(kWindowIconRgba) == std::tuple_size_v<WindowIcon>);
  WindowIcon icon{};
  // The size check above guarantees that the copy fills the 4096 bytes (32 × 32 × 4) exactly.
  std::copy(std::begin(kWindowIconRgba), std::end(kWindowIconRgba), icon.begin());
  return icon;
}

AppContext build_app_context(AssetTable assets) {
  AppContext ctx;
  ctx.identity = app_identity();
  auto version = parse_semver(ctx.identity.version);
  if (!version) throw std::runtime_error("the application version is not a semantic version");
  ctx.windows = window_definitions();
  ctx.plugin_settings.emplace("updater", to_plugin_settings(updater_config()));
  ctx.assets = assets;
  ctx.default_icon = default_window_icon();
  ctx.package = PackageInfo{ctx.identity.product_name,
                            *version,
                            {},
                            "نرم‌افزار مدیریت گیم‌نت و مجموعه‌های بازی",
                            ctx.identity.product_name};
  ctx.grants = build_grant_table();
  return ctx;
}

}  // namespace tallyhub::shell
