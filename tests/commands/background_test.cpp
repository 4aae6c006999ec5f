#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/office_support.hpp"
#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

namespace fs = std::filesystem;
using commands::json;

const std::string kOnlyImages = "فقط تصویر JPG، PNG یا WebP قابل انتخاب است";

class BackgroundTest : public ::testing::Test {
 protected:
  fs::path folder() const { return h.dir().path() / "backgrounds"; }
  fs::path picked(const std::string& name, const std::string& bytes = "picture") {
    fs::create_directories(h.dir().path() / "picked");
    fs::path p = h.dir().path() / "picked" / name;
    write_file(p, bytes);
    return p;
  }
  std::vector<std::string> stored() const { return names_in(folder()); }
  std::string read_bytes() {
    auto r = h.raw("read_custom_background", "{}");
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_TRUE(r.bytes.has_value()) << "the reply is raw bytes";
    return r.bytes ? std::string(r.bytes->begin(), r.bytes->end()) : std::string();
  }
  CommandHarness h;
};

TEST_F(BackgroundTest, AcceptedNamesAreStoredUnderTheLowerCasedLastExtension) {
  struct Case {
    std::string name, stored;
  };
  for (const Case& c : std::vector<Case>{{"Photo.JPG", "custom.jpg"},
                                         {"x.Jpeg", "custom.jpeg"},
                                         {"archive.tar.png", "custom.png"},
                                         {"dir\\shot.WebP", "custom.webp"}}) {
    SCOPED_TRACE(c.name);
    const fs::path p = picked(c.name, "bytes of " + c.name);
    EXPECT_EQ(h.call("set_custom_background", {{"path", p.string()}}), json(nullptr));
    EXPECT_EQ(stored(), std::vector<std::string>{c.stored}) << "one stored file, earlier variants gone";
    EXPECT_EQ(read_bytes(), "bytes of " + c.name);
  }
}

TEST_F(BackgroundTest, RefusalsChangeNothing) {
  const fs::path old = picked("old.png", "old");
  h.call("set_custom_background", {{"path", old.string()}});
  struct Case {
    std::string path, error;
  };
  const std::string dir = (h.dir().path() / "picked").string();
  for (const Case& c : std::vector<Case>{{picked("noext").string(), kOnlyImages},
                                         {picked("dot.").string(), kOnlyImages},
                                         {picked(".png").string(), kOnlyImages},
                                         {picked("anim.gif").string(), kOnlyImages},
                                         {picked("scan.bmp").string(), kOnlyImages},
                                         {dir + "/png.d/..", kOnlyImages},
                                         {dir + "/missing.png", "فایل تصویر خوانده نشد: No such file or directory"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(h.call_error("set_custom_background", {{"path", c.path}}), c.error);
    EXPECT_EQ(stored(), std::vector<std::string>{"custom.png"});
    EXPECT_EQ(read_bytes(), "old");
  }
}

TEST_F(BackgroundTest, SizeLimitIsInclusive) {
  const fs::path exact = picked("exact.jpg"), over = picked("over.jpg");
  ASSERT_EQ(::truncate(exact.c_str(), 26214400), 0);
  ASSERT_EQ(::truncate(over.c_str(), 26214401), 0);
  EXPECT_EQ(h.call_error("set_custom_background", {{"path", over.string()}}), "حجم تصویر بیشتر از 25 مگابایت است");
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(h.call("set_custom_background", {{"path", exact.string()}}), json(nullptr));
  EXPECT_EQ(fs::file_size(folder() / "custom.jpg"), 26214400u);
}

TEST_F(BackgroundTest, FailedCopyKeepsTheOldPicture) {
  h.call("set_custom_background", {{"path", picked("old.webp", "old").string()}});
  // A folder with a picture's name passes the name and status checks and fails at the copy.
  const fs::path folder_named_png = h.dir().path() / "picked" / "album.png";
  fs::create_directories(folder_named_png);
  const std::string error = h.call_error("set_custom_background", {{"path", folder_named_png.string()}});
  EXPECT_EQ(error.rfind("کپی تصویر ناموفق بود: ", 0), 0u) << error;
  EXPECT_EQ(stored(), std::vector<std::string>{"custom.webp"});
  EXPECT_EQ(read_bytes(), "old");
}

TEST_F(BackgroundTest, ReadPrefersJpgAndSetOrClearRemovesEveryVariant) {
  EXPECT_EQ(read_bytes(), "") << "no folder yet: an empty raw reply";
  EXPECT_EQ(h.call("clear_custom_background"), json(nullptr));
  fs::create_directories(folder());
  write_file(folder() / "custom.webp", "webp");
  write_file(folder() / "custom.jpg", "jpg");
  EXPECT_EQ(read_bytes(), "jpg");
  h.call("set_custom_background", {{"path", picked("new.png", "png").string()}});
  EXPECT_EQ(stored(), std::vector<std::string>{"custom.png"});
  EXPECT_EQ(h.call("clear_custom_background"), json(nullptr));
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(read_bytes(), "");
}

}  // namespace
}  // namespace tallyhub::testing
