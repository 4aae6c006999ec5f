#include <gtest/gtest.h>
#include <sys/stat.h>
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
const std::string kNotAPicture = "فایل انتخابی تصویر JPG، PNG یا WebP نیست";
const std::string kMissing = "فایل تصویر پیدا نشد";
const std::string kNotAFile = "مسیر انتخابی یک فایل معمولی نیست";
// The first bytes of each kind of picture.
const std::string kJpeg = "\xFF\xD8\xFF\xE0";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8);
const std::string kWebp = std::string("RIFF\0\0\0\0WEBP", 12);

class BackgroundTest : public ::testing::Test {
 protected:
  fs::path folder() const { return h.dir().path() / "backgrounds"; }
  fs::path picked(const std::string& name, const std::string& bytes = kPng + "picture") {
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
    std::string name, magic, stored;
  };
  // The name picks the stored name; the bytes need only be one of the three kinds.
  for (const Case& c : std::vector<Case>{{"Photo.JPG", kJpeg, "custom.jpg"},
                                         {"x.Jpeg", kJpeg, "custom.jpeg"},
                                         {"archive.tar.png", kPng, "custom.png"},
                                         {"dir\\shot.WebP", kWebp, "custom.webp"},
                                         {"saved.jpg", kPng, "custom.jpg"}}) {
    SCOPED_TRACE(c.name);
    const fs::path p = picked(c.name, c.magic + "bytes of " + c.name);
    EXPECT_EQ(h.call("set_custom_background", {{"path", p.string()}}), json(nullptr));
    EXPECT_EQ(stored(), std::vector<std::string>{c.stored}) << "one stored file, earlier variants gone";
    EXPECT_EQ(read_bytes(), c.magic + "bytes of " + c.name);
  }
}

TEST_F(BackgroundTest, RefusalsChangeNothing) {
  const fs::path old = picked("old.png", kPng + "old");
  h.call("set_custom_background", {{"path", old.string()}});
  struct Case {
    std::string path, error;
  };
  const std::string dir = (h.dir().path() / "picked").string();
  fs::create_directories(dir + "/album.png");
  ASSERT_EQ(::mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
  for (const Case& c : std::vector<Case>{{picked("noext").string(), kOnlyImages},
                                         {picked("dot.").string(), kOnlyImages},
                                         {picked(".png").string(), kOnlyImages},
                                         {picked("anim.gif").string(), kOnlyImages},
                                         {picked("scan.bmp").string(), kOnlyImages},
                                         {dir + "/png.d/..", kOnlyImages},
                                         {dir + "/missing.png", kMissing},
                                         {dir + "/no-folder/x.png", kMissing},
                                         {picked("plain.txt").string() + "/x.png", kMissing},
                                         {dir + "/album.png", kNotAFile},
                                         {dir + "/pipe.png", kNotAFile},
                                         {picked("notes.png", "just some text").string(), kNotAPicture},
                                         {picked("empty.jpg", "").string(), kNotAPicture},
                                         {picked("cut.png", kPng.substr(0, 7)).string(), kNotAPicture},
                                         {picked("sound.webp", "RIFF\x10\0\0\0WAVEfmt ").string(), kNotAPicture}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(h.call_error("set_custom_background", {{"path", c.path}}), c.error);
    EXPECT_EQ(stored(), std::vector<std::string>{"custom.png"});
    EXPECT_EQ(read_bytes(), kPng + "old");
  }
  EXPECT_FALSE(fs::exists(folder() / "incoming.tmp"));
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
  h.call("set_custom_background", {{"path", picked("old.webp", kWebp + "old").string()}});
  // A folder where the copy must land makes the copy itself fail.
  fs::create_directories(folder() / "incoming.tmp");
  const std::string error = h.call_error("set_custom_background", {{"path", picked("new.png").string()}});
  EXPECT_EQ(error.rfind("کپی تصویر ناموفق بود: ", 0), 0u) << error;
  EXPECT_EQ(error.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), std::string::npos)
      << "the reason is ours, in Persian: " << error;
  EXPECT_EQ(stored(), std::vector<std::string>{"custom.webp"});
  EXPECT_EQ(read_bytes(), kWebp + "old");
}

TEST_F(BackgroundTest, ReadPrefersJpgAndSetOrClearRemovesEveryVariant) {
  EXPECT_EQ(read_bytes(), "") << "no folder yet: an empty raw reply";
  EXPECT_EQ(h.call("clear_custom_background"), json(nullptr));
  fs::create_directories(folder());
  write_file(folder() / "custom.webp", "webp");
  write_file(folder() / "custom.jpg", "jpg");
  EXPECT_EQ(read_bytes(), "jpg");
  h.call("set_custom_background", {{"path", picked("new.png").string()}});
  EXPECT_EQ(stored(), std::vector<std::string>{"custom.png"});
  EXPECT_EQ(h.call("clear_custom_background"), json(nullptr));
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(read_bytes(), "");
}

}  // namespace
}  // namespace tallyhub::testing
