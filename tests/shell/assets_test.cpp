/*
 * Follows an asset from source file to answered request: the builder compresses files into a
 * hashed table, lookup returns the bytes of an exact key, and resolve_request turns a request path
 * into such a key. The window check builds on the same resolution to tell which page an address
 * would show. Most table tests use a small built set, while the last one compares the table
 * compiled into the program with the files on disk.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/asset_builder.hpp"
#include "shell/siphash.hpp"

using namespace tallyhub::shell;

namespace {

std::string text_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The reference implementation's 128-bit vectors (key 00..0f, messages 00, 00 01, …).
TEST(SipHash, MatchesTheReferenceVectorsOfThe128BitForm) {
  // The key bytes 00 to 07 and 08 to 0f, each group read as a little-endian number.
  uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  Hash128 empty = siphash128<2, 4>("", k0, k1);
  EXPECT_EQ(empty.h1, 0xe6a825ba047f81a3ULL);
  EXPECT_EQ(empty.h2, 0x930255c71472f66dULL);
  // The explicit length is needed: built from the bare literal, the view would stop at the zero
  // byte and hash the empty message again.
  Hash128 one = siphash128<2, 4>(std::string_view("\0", 1), k0, k1);
  EXPECT_EQ(one.h1, 0x44af996bd8c187daULL);
  EXPECT_EQ(one.h2, 0x45fc229b11597634ULL);
}

// A fresh table for each test, with pages, a nested index, two identical images and a name that
// contains a hyphen, which the request cases depend on.
class BuiltAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = {
        {"/index.html", "<!doctype html><title>main</title>"},
        {"/splashscreen.html", "<!doctype html><p id=splash-title></p>"},
        {"/settings.html", "settings page"},
        {"/docs/index.html", "docs index"},
        {"/icon.png", std::string("\x89PNG same emblem", 16)},
        {"/splash-logo.png", std::string("\x89PNG same emblem", 16)},
        {"/_app/immutable/entry/start.Ab12.js", "export const x = 1;"},
        {"/voice/male/num-12.mp3", std::string(3000, 'm')},
    };
    // Brings the set to 48 files, so the table has to spread its keys over several buckets.
    for (int i = 0; i < 40; ++i)
      files_.push_back({"/images/wall-" + std::to_string(i) + ".jpg", "jpeg " + std::to_string(i)});
    built_ = build_asset_table(files_);
    table_ = built_.table();
  }
  std::vector<SourceFile> files_;
  BuiltTable built_;
  AssetTable table_;
};

TEST_F(BuiltAssets, EveryKeyDecompressesToItsFileAndOthersAreNotFound) {
  EXPECT_EQ(table_.size(), files_.size());
  // One displacement for every five files, rounded up: 48 files give (48 + 4) / 5 = 10.
  EXPECT_EQ(built_.displacements.size(), (files_.size() + 4) / 5);
  for (const auto& f : files_) {
    auto bytes = table_.lookup(f.key);
    ASSERT_TRUE(bytes) << f.key;
    EXPECT_EQ(text_of(*bytes), f.bytes) << f.key;
  }
  // lookup matches the whole key, including case and the leading slash. Falling back to another
  // page is left to resolve_request, which is why "/" and "" find nothing here.
  for (const char* missing : {"index.html", "/INDEX.html", "/Index.html", "/index.htm", "/", "", "/index.html/"})
    EXPECT_FALSE(table_.lookup(missing)) << missing;
}

TEST_F(BuiltAssets, IdenticalFilesShareOneStoredStream) {
  auto icon = table_.stored("/icon.png");
  auto logo = table_.stored("/splash-logo.png");
  ASSERT_TRUE(icon && logo);
  // Equal addresses show that the bytes are stored once; equal contents alone would not prove it.
  EXPECT_EQ(icon->data(), logo->data());
  EXPECT_EQ(table_.lookup("/icon.png"), table_.lookup("/splash-logo.png"));
}

// A path may name a key directly, lack its .html, or name a folder with an index.html. Query and
// fragment are cut off and percent escapes decoded, so %2D finds the hyphen. What still matches
// nothing gets the main page, even a missing script, so a caller can't detect a missing file by a
// failed result.
TEST_F(BuiltAssets, RequestsFallBackToTheMainPage) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/index.html", "/index.html"},
      {"/splashscreen.html", "/splashscreen.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/settings", "/settings.html"},
      {"/docs", "/docs/index.html"},
      {"/buffet", "/index.html"},
      {"/_app/immutable/missing.js", "/index.html"},
      {"/index.html?x=1#/buffet", "/index.html"},
      {"/voice/male/num%2D12.mp3", "/voice/male/num-12.mp3"},
  };
  for (const auto& c : cases) {
    auto r = resolve_request(table_, c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->key, c.key) << c.path;
  }
}

// A window stays on its own page: the main window may reload it or follow its hash routes, but
// an address that the scheme answers with another page (the splash page, a script) is no page of
// it, and neither is another origin.
TEST_F(BuiltAssets, AWindowShowsOnlyItsOwnPage) {
  const std::string_view origin = "tallyhub://app";
  struct Case {
    const char* uri;
    bool in_main;
    bool in_splash;
  } cases[] = {
      {"tallyhub://app/index.html", true, false},
      {"tallyhub://app/index.html#/settings", true, false},
      {"tallyhub://app/index.html?x=1", true, false},
      {"tallyhub://app", true, false},
      {"tallyhub://app/", true, false},
      {"tallyhub://app/buffet", true, false},
      {"tallyhub://app/splashscreen.html", false, true},
      {"tallyhub://app/splashscreen", false, true},
      {"tallyhub://app/splashscreen.html#/", false, true},
      {"tallyhub://app/%73plashscreen.html", false, true},
      {"tallyhub://app/settings.html", false, false},
      {"tallyhub://app/_app/immutable/entry/start.Ab12.js", false, false},
      {"tallyhub://application/index.html", false, false},
      {"https://example.org/index.html", false, false},
      {"about:blank", false, false},
  };
  // Each address is tried against both pages. /buffet counts as the main page because it falls
  // back to index.html, while %73 decodes to s and leads to the splash page. /settings.html exists
  // in the table but belongs to neither window.
  for (const Case& c : cases) {
    EXPECT_EQ(shows_window_page(table_, origin, c.uri, "index.html"), c.in_main) << c.uri;
    EXPECT_EQ(shows_window_page(table_, origin, c.uri, "splashscreen.html"), c.in_splash) << c.uri;
  }
}

TEST(Assets, AnEmptyTableFindsNothingAndABrokenStreamGivesNothing) {
  AssetTable empty;
  EXPECT_FALSE(empty.lookup("/index.html"));
  // The fallback page must itself be in the table, so an empty one resolves nothing.
  EXPECT_FALSE(resolve_request(empty, "/"));

  std::string stream = brotli_compress(std::string(5000, 'x') + "tail", 11);
  EXPECT_TRUE(brotli_decompress(stream));
  // A stream one byte short is refused as a whole; no partial output comes back.
  EXPECT_FALSE(brotli_decompress(stream.substr(0, stream.size() - 1)));
  EXPECT_FALSE(brotli_decompress("not brotli at all"));
  // Extra bytes after a complete stream also make it fail.
  EXPECT_FALSE(brotli_decompress(stream + "trailing"));
}

// Extensions match regardless of case, as JPG shows, and a dot in a folder name such as
// /dir.d/file is not taken for one. The text formats carry a UTF-8 charset, and an unknown type
// becomes application/octet-stream.
TEST(Assets, MimeTypesByExtension) {
  struct Case {
    const char* key;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/_app/immutable/chunks/a.js", "text/javascript; charset=utf-8"},
      {"/_app/immutable/assets/0.css", "text/css; charset=utf-8"},
      {"/_app/version.json", "application/json; charset=utf-8"},
      {"/fonts/vazirmatn.woff2", "font/woff2"},
      {"/fonts/google/inter-400.ttf", "font/ttf"},
      {"/voice/female/time-up.mp3", "audio/mpeg"},
      {"/images/thumbs/a.JPG", "image/jpeg"},
      {"/favicon.png", "image/png"},
      {"/images/a.webp", "image/webp"},
      {"/fonts/README.md", "text/markdown; charset=utf-8"},
      {"/fonts/google/OFL-electrolize.txt", "text/plain; charset=utf-8"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type(c.key), c.type) << c.key;
}

// The table compiled into the program holds the front end's build output byte for byte.
TEST(EmbeddedAssets, HoldTheFrontEndBuildExactly) {
  AssetTable table = embedded_assets();
  ASSERT_TRUE(table.lookup("/index.html"));
  ASSERT_TRUE(table.lookup("/splashscreen.html"));
  const char* env = std::getenv("TALLYHUB_SOURCE_DIR");
  // This file sits two folders below the checkout.
  const std::filesystem::path source =
      env ? std::filesystem::path(env) : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  std::filesystem::path dir = source / "frontend" / "build";
  // Without a built front end, the placeholder pages are the files to compare with.
  if (!std::filesystem::exists(dir / "index.html")) dir = source / "src" / "shell" / "placeholder";
  size_t count = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
    if (!item.is_regular_file()) continue;
    ++count;
    // generic_string gives forward slashes on every platform, as the keys have them.
    const std::string key = "/" + std::filesystem::relative(item.path(), dir).generic_string();
    std::ifstream in(item.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    auto bytes = table.lookup(key);
    ASSERT_TRUE(bytes) << key << " (rebuild after the front end changed)";
    // Comparing inside EXPECT_TRUE keeps whole file contents out of the failure message.
    EXPECT_TRUE(text_of(*bytes) == s.str()) << key << " differs (rebuild after the front end changed)";
  }
  // The loop only proves that each file is in the table; equal counts also rule out entries that
  // have no file.
  EXPECT_EQ(table.size(), count);
}

}  // namespace
