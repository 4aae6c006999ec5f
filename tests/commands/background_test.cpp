/*
 * Drives the set, read and clear commands for the custom background through CommandHarness,
 * checking both the replies and the files left in the data folder. A source picture is written to
 * the picked folder, its path goes to set_custom_background, and the result is seen through
 * stored() and read back through read_bytes(). The builders before the fixture make just enough
 * header for the type and size checks, so no real image is needed. Tests that must show a picture
 * surviving a failure store a good one first.
 */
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

// These texts are compared whole with the command's error, so a change of wording there has to be
// made here too.
const std::string kOnlyImages = "فقط تصویر JPG، PNG یا WebP قابل انتخاب است";
const std::string kNotAPicture = "فایل انتخابی تصویر JPG، PNG یا WebP نیست";
const std::string kMissing = "فایل تصویر پیدا نشد";
const std::string kNotAFile = "مسیر انتخابی یک فایل معمولی نیست";
// The first bytes of each kind of picture.
const std::string kJpeg = "\xFF\xD8\xFF\xE0";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8);
// The explicit length keeps the four zero size bytes; read as a C string the literal would end
// after RIFF.
const std::string kWebp = std::string("RIFF\0\0\0\0WEBP", 12);

const std::string kTooManyPixels =
    "ابعاد تصویر بیشتر از 50 مگاپیکسل است؛ تصویر کوچک‌تری انتخاب کنید";

// Writes the low n bytes of v, highest first, as PNG and JPEG headers store numbers: big(10000, 2)
// gives 27 10 in hex.
std::string big(uint32_t v, int n) {
  std::string out;
  for (int i = n - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}
// The same with the lowest byte first, as WebP stores them: little(10000, 2) gives 10 27.
std::string little(uint32_t v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}
// The first bytes of a picture of the given size, as far as its header tells it.
std::string png_of(uint32_t w, uint32_t h) {
  // The chunk length 13 covers the two sizes and the five bytes after them (4 + 4 + 5). The
  // checksum is left zero, so the accepted cases also show that it is not verified.
  return kPng + big(13, 4) + "IHDR" + big(w, 4) + big(h, 4) + std::string("\x08\x06\0\0\0", 5) + big(0, 4);
}
std::string jpeg_of(uint32_t w, uint32_t h) {
  // A JPEG segment length counts its own two bytes: 2 + 14 = 16 here and 2 + 2 = 4 for the next
  // segment.
  const std::string app0 = "\xFF\xE0" + big(16, 2) + std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14);
  const std::string dqt = "\xFF\xDB" + big(4, 2) + std::string("\0\0", 2);
  // The frame header comes after two other segments and an extra FF fill byte, so a reader has to
  // walk the segments to find the size. Height is stored before width, and the length is 2 + 1 + 2
  // + 2 + 4 = 11.
  return "\xFF\xD8" + app0 + dqt + "\xFF\xFF\xC2" + big(11, 2) + "\x08" + big(h, 2) + big(w, 2) +
         std::string("\x01\x01\x11\0", 4);
}
std::string webp_of(const std::string& chunk, const std::string& data) {
  // The RIFF size counts what follows it: the WEBP tag, the eight-byte chunk header and the data,
  // so 22 for the ten bytes of a lossy header.
  return "RIFF" + little(4 + 8 + static_cast<uint32_t>(data.size()), 4) + "WEBP" + chunk +
         little(static_cast<uint32_t>(data.size()), 4) + data;
}
std::string webp_lossy(uint32_t w, uint32_t h) {
  // A lossy side has 14 bits, which makes 16383 the largest usable here; the two bits above them
  // hold a scale.
  return webp_of("VP8 ", std::string("\x10\x02\0\x9d\x01\x2a", 6) + little(w, 2) + little(h, 2));
}
std::string webp_lossless(uint32_t w, uint32_t h) {
  // Both sides are stored less one and packed into 14 bits each, so 16384 fits as 16383 and the
  // height starts at bit 14.
  return webp_of("VP8L", "\x2f" + little((w - 1) | ((h - 1) << 14), 4));
}
std::string webp_extended(uint32_t w, uint32_t h) {
  // Sides are stored less one in three bytes, so 16777216 becomes FF FF FF.
  return webp_of("VP8X", std::string(4, '\0') + little(w - 1, 3) + little(h - 1, 3));
}

// Sources lie in picked and results in backgrounds, so stored() lists what the command left and
// not the test's own input.
class BackgroundTest : public ::testing::Test {
 protected:
  fs::path folder() const { return h.dir().path() / "backgrounds"; }
  // The default bytes have the PNG signature but no size header, which is enough where a test is
  // about the name, the path or the copy.
  fs::path picked(const std::string& name, const std::string& bytes = kPng + "picture") {
    fs::create_directories(h.dir().path() / "picked");
    fs::path p = h.dir().path() / "picked" / name;
    write_file(p, bytes);
    return p;
  }
  std::vector<std::string> stored() const { return names_in(folder()); }
  // Goes through raw because the reply is bytes and not JSON. A reply without bytes is recorded as
  // a failure and gives an empty string, so the test carries on.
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
    // The name is part of the bytes, so a read that still returned the previous case's picture
    // would be noticed.
    const fs::path p = picked(c.name, c.magic + "bytes of " + c.name);
    EXPECT_EQ(h.call("set_custom_background", {{"path", p.string()}}), json(nullptr));
    EXPECT_EQ(stored(), std::vector<std::string>{c.stored}) << "one stored file, earlier variants gone";
    EXPECT_EQ(read_bytes(), c.magic + "bytes of " + c.name);
  }
}

TEST_F(BackgroundTest, RefusalsChangeNothing) {
  // The picture that has to survive each refusal in the loop.
  const fs::path old = picked("old.png", kPng + "old");
  h.call("set_custom_background", {{"path", old.string()}});
  struct Case {
    std::string path, error;
  };
  // A folder and a pipe with picture names pass the name check and must be refused by their file
  // type. An ordinary open of a pipe for reading would wait for a writer and hang the test.
  const std::string dir = (h.dir().path() / "picked").string();
  fs::create_directories(dir + "/album.png");
  ASSERT_EQ(::mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
  // The cases go from the name to existence, file type and content. A leading dot starts a name
  // and not an extension, so .png counts as having none; a path that runs through a plain file is
  // reported as missing.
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

// The limit is 25 × 1024 × 1024 = 26214400 bytes. truncate lengthens the files with zeros after
// the PNG signature, so they still pass as pictures and differ in size by one byte.
TEST_F(BackgroundTest, SizeLimitIsInclusive) {
  const fs::path exact = picked("exact.jpg"), over = picked("over.jpg");
  ASSERT_EQ(::truncate(exact.c_str(), 26214400), 0);
  ASSERT_EQ(::truncate(over.c_str(), 26214401), 0);
  EXPECT_EQ(h.call_error("set_custom_background", {{"path", over.string()}}), "حجم تصویر بیشتر از 25 مگابایت است");
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(h.call("set_custom_background", {{"path", exact.string()}}), json(nullptr));
  EXPECT_EQ(fs::file_size(folder() / "custom.jpg"), 26214400u);
}

TEST_F(BackgroundTest, PicturesOfMoreThanFiftyMegapixelsAreRefusedByTheirHeader) {
  const std::string old = png_of(1920, 1080) + "old";
  h.call("set_custom_background", {{"path", picked("old.png", old).string()}});
  struct Case {
    std::string name, bytes;
    bool accepted;
  };
  // The pairs straddle 50,000,000 pixels: 7071 × 7071 is 49,999,041 and 7072 × 7071 is 50,006,112.
  // The last case multiplies to 2^48, which is zero in 32 bits, so a narrow product would let it
  // through.
  for (const Case& c : std::vector<Case>{
           {"exact.png", png_of(10000, 5000), true},
           {"over.png", png_of(10000, 5001), false},
           {"huge.png", png_of(16000, 12000), false},
           {"wide.png", png_of(4000000000u, 1), false},
           {"inside.jpg", jpeg_of(7071, 7071), true},
           {"over.jpg", jpeg_of(7072, 7071), false},
           {"inside.webp", webp_lossy(16383, 3051), true},
           {"over.webp", webp_lossy(16383, 3052), false},
           {"inside-lossless.webp", webp_lossless(16384, 3051), true},
           {"over-lossless.webp", webp_lossless(16384, 3052), false},
           {"inside-extended.webp", webp_extended(10000, 5000), true},
           {"over-extended.webp", webp_extended(16777216, 16777216), false},
       }) {
    SCOPED_TRACE(c.name);
    const fs::path p = picked(c.name, c.bytes);
    if (c.accepted) {
      EXPECT_EQ(h.call("set_custom_background", {{"path", p.string()}}), json(nullptr));
      EXPECT_EQ(read_bytes(), c.bytes);
      // The next case starts from the old picture again.
      h.call("set_custom_background", {{"path", picked("old.png", old).string()}});
    } else {
      EXPECT_EQ(h.call_error("set_custom_background", {{"path", p.string()}}), kTooManyPixels);
      EXPECT_EQ(stored(), std::vector<std::string>{"custom.png"});
      EXPECT_EQ(read_bytes(), old);
      EXPECT_FALSE(fs::exists(folder() / "incoming.tmp"));
    }
  }
}

TEST_F(BackgroundTest, FailedCopyKeepsTheOldPicture) {
  h.call("set_custom_background", {{"path", picked("old.webp", kWebp + "old").string()}});
  // A folder where the copy must land makes the copy itself fail.
  fs::create_directories(folder() / "incoming.tmp");
  // The file has a good name and signature, so the copy is the step that fails.
  const std::string error = h.call_error("set_custom_background", {{"path", picked("new.png").string()}});
  EXPECT_EQ(error.rfind("کپی تصویر ناموفق بود: ", 0), 0u) << error;
  // With no Latin letter allowed, neither the system's own error text nor the file path can slip
  // into the message.
  EXPECT_EQ(error.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), std::string::npos)
      << "the reason is ours, in Persian: " << error;
  // The exact list also shows that the folder put in the way is gone after the failure.
  EXPECT_EQ(stored(), std::vector<std::string>{"custom.webp"});
  EXPECT_EQ(read_bytes(), kWebp + "old");
}

TEST_F(BackgroundTest, ReadPrefersJpgAndSetOrClearRemovesEveryVariant) {
  EXPECT_EQ(read_bytes(), "") << "no folder yet: an empty raw reply";
  EXPECT_EQ(h.call("clear_custom_background"), json(nullptr));
  fs::create_directories(folder());
  // Written past the command and without a picture signature, so reading is shown not to check the
  // content. With two variants present, one set must remove both.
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
