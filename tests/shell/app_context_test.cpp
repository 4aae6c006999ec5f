/*
 * Pins the values the program starts with: its identity, its windows, its updater settings and its
 * icon. The tests are independent of each other, and each builds the value it checks afresh.
 * Version, endpoint and public key are compared with the build's macros, so a changed build
 * setting needs no edit here.
 */
#include "shell/app_context.hpp"

#include <gtest/gtest.h>

using namespace tallyhub::shell;

namespace {

TEST(AppContext, IdentityAndPackageDescription) {
  // An empty asset table is enough, since nothing checked here reads an asset.
  AppContext ctx = build_app_context(AssetTable{});
  EXPECT_EQ(ctx.identity.product_name, "tallyhub-app");
  EXPECT_EQ(ctx.identity.identifier, "com.tallyhub.app");
  EXPECT_EQ(ctx.identity.version, TALLYHUB_VERSION);
  auto v = parse_semver(ctx.identity.version);
  ASSERT_TRUE(v);
  EXPECT_EQ(ctx.package.version.major, v->major);
  EXPECT_EQ(ctx.package.name, "tallyhub-app");
  EXPECT_EQ(ctx.package.package_name, "tallyhub-app");
  EXPECT_TRUE(ctx.package.authors.empty());
  EXPECT_EQ(ctx.package.description.size(), 80u);  // three zero-width non-joiners included
  EXPECT_EQ(ctx.grants.allowed.size(), 113u);
}

TEST(AppContext, SemanticVersionsParseStrictly) {
  auto v = parse_semver("1.0.1");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 0u);
  EXPECT_EQ(v->patch, 1u);
  // Exactly three numeric parts are accepted. A leading v, an empty part as in 1..1 and a
  // pre-release suffix are all refused, though semantic versioning itself allows the suffix.
  for (const char* bad : {"", "1", "1.0", "1.0.1.2", "1.0.x", "v1.0.1", "1.0.1-beta", "1..1"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(AppContext, TwoWindowsSplashFirst) {
  // The order matters, as the checks below take the splash by index 0 and the main window by index
  // 1.
  auto windows = window_definitions();
  ASSERT_EQ(windows.size(), 2u);
  const WindowConfig& splash = windows[0];
  EXPECT_EQ(splash.label, "splashscreen");
  EXPECT_EQ(splash.url, "splashscreen.html");
  EXPECT_EQ(splash.title, "");
  EXPECT_EQ(splash.width, 420);
  EXPECT_EQ(splash.height, 300);
  EXPECT_FALSE(splash.min_width);
  EXPECT_TRUE(splash.center);
  EXPECT_FALSE(splash.resizable);
  EXPECT_FALSE(splash.focus);
  EXPECT_TRUE(splash.transparent);
  EXPECT_TRUE(splash.visible);
  EXPECT_FALSE(splash.decorations);
  EXPECT_TRUE(splash.skip_taskbar);
  EXPECT_FALSE(splash.devtools);

  const WindowConfig& main = windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 800);
  EXPECT_EQ(main.min_width, 1024);
  EXPECT_EQ(main.min_height, 680);
  EXPECT_TRUE(main.center);
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.focus);
  EXPECT_FALSE(main.transparent);
  // The main window is defined hidden while the splash is visible, so only the splash shows at
  // first.
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.decorations);
  EXPECT_FALSE(main.skip_taskbar);
  EXPECT_FALSE(main.drag_drop_enabled);
  EXPECT_EQ(main.devtools, false);
  EXPECT_FALSE(main.zoom_hotkeys_enabled);
  EXPECT_FALSE(main.incognito);
}

TEST(AppContext, UpdaterSettingsComeFromTheBuild) {
  auto settings = to_plugin_settings(updater_config());
  ASSERT_EQ(settings["endpoints"].size(), 1u);
  const std::string endpoint = settings["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_EQ(endpoint, TALLYHUB_UPDATER_ENDPOINT);
  EXPECT_EQ(settings["pubkey"], TALLYHUB_UPDATER_PUBKEY);
  EXPECT_EQ(settings["windows"]["installMode"], "passive");
  // The three keys are endpoints, pubkey and windows; a fourth would fail here.
  EXPECT_EQ(settings.size(), 3u);  // nothing "dangerous" is ever set
}

TEST(AppContext, DefaultIconIsAnOpaqueDiscOnTransparency) {
  WindowIcon icon = default_window_icon();
  EXPECT_EQ(icon.size(), 4096u);
  // Four bytes per pixel in rows of 32, alpha last: (16, 4) reads byte (4 * 32 + 16) * 4 + 3 =
  // 579, and (31, 31) reads 4095, the last of the 4096.
  auto alpha = [&](int x, int y) { return icon[static_cast<size_t>((y * 32 + x) * 4 + 3)]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 4), 255);
  EXPECT_EQ(alpha(16, 16), 255);
}

}  // namespace
