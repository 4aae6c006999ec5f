// The operator's own background picture: one file custom.<ext> in the data folder's backgrounds.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands/modules.hpp"
#include "commands/os_reason.hpp"

namespace tallyhub::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 4> kBackgroundNames = {"custom.jpg", "custom.jpeg", "custom.png", "custom.webp"};
constexpr uint64_t kMaxBackgroundBytes = 26214400;
// The copy lands here first, so a failed copy never costs the picture already in place.
constexpr std::string_view kIncomingName = "incoming.tmp";

constexpr std::string_view kNotAPicture = "فایل انتخابی تصویر JPG، PNG یا WebP نیست";
constexpr std::string_view kPictureMissing = "فایل تصویر پیدا نشد";
constexpr std::string_view kPictureNotAFile = "مسیر انتخابی یک فایل معمولی نیست";
constexpr std::string_view kPictureUnreadable = "اجازه خواندن فایل تصویر داده نشده است";
// Well above any camera's; a picture of more pixels than this, however small its file, would
// take the page's memory by the gigabyte once decoded.
constexpr uint64_t kMaxBackgroundPixels = 50'000'000;
constexpr std::string_view kTooManyPixels =
    "ابعاد تصویر بیشتر از 50 مگاپیکسل است؛ تصویر کوچک‌تری انتخاب کنید";

// Whether a file begins as a JPEG, PNG or WebP picture does; its name says nothing.
bool is_picture(const fs::path& file) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) return false;
  std::array<unsigned char, 12> head{};
  const size_t n = std::fread(head.data(), 1, head.size(), in.get());
  auto starts = [&](std::string_view magic, size_t at = 0) {
    return n >= at + magic.size() && std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
  };
  return starts("\xFF\xD8\xFF") || starts("\x89PNG\r\n\x1A\n") || (starts("RIFF") && starts("WEBP", 8));
}

uint32_t big_endian(const unsigned char* p, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

uint32_t little_endian(const unsigned char* p, size_t n) {
  uint32_t v = 0;
  for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// The picture's width times its height as its header states them, or nothing when the header
// cannot be read that far (the page then fails to show it, as it would any broken picture).
std::optional<uint64_t> header_pixels(const fs::path& file) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) return std::nullopt;
  std::array<unsigned char, 30> head{};
  const size_t n = std::fread(head.data(), 1, head.size(), in.get());
  const auto pixels = [](uint64_t w, uint64_t h) { return std::optional<uint64_t>(w * h); };
  // PNG: the IHDR chunk comes first, its width and height in its first eight bytes.
  if (n >= 24 && std::memcmp(head.data(), "\x89PNG\r\n\x1A\n", 8) == 0 && std::memcmp(head.data() + 12, "IHDR", 4) == 0)
    return pixels(big_endian(head.data() + 16, 4), big_endian(head.data() + 20, 4));
  // WebP: the first chunk is the lossy frame, the lossless one, or the extended canvas.
  if (n >= 25 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "WEBP", 4) == 0) {
    const unsigned char* d = head.data() + 20;
    if (std::memcmp(head.data() + 12, "VP8L", 4) == 0 && d[0] == 0x2f) {
      const uint32_t bits = little_endian(d + 1, 4);
      return pixels((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
    }
    if (n < 30) return std::nullopt;
    if (std::memcmp(head.data() + 12, "VP8 ", 4) == 0 && d[3] == 0x9d && d[4] == 0x01 && d[5] == 0x2a)
      return pixels(little_endian(d + 6, 2) & 0x3fff, little_endian(d + 8, 2) & 0x3fff);
    if (std::memcmp(head.data() + 12, "VP8X", 4) == 0)
      return pixels(little_endian(d + 4, 3) + 1ull, little_endian(d + 7, 3) + 1ull);
    return std::nullopt;
  }
  // JPEG: the segments in turn, each skipped by its length, until a start of frame.
  if (n < 2 || head[0] != 0xFF || head[1] != 0xD8) return std::nullopt;
  if (std::fseek(in.get(), 2, SEEK_SET) != 0) return std::nullopt;
  for (;;) {
    int c = std::fgetc(in.get());
    if (c != 0xFF) return std::nullopt;
    while (c == 0xFF) c = std::fgetc(in.get());
    if (c == EOF) return std::nullopt;
    const auto marker = static_cast<unsigned>(c);
    // Markers without a segment: TEM and the restart markers.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    std::array<unsigned char, 7> seg{};
    if (std::fread(seg.data(), 1, 2, in.get()) != 2) return std::nullopt;
    const uint32_t length = big_endian(seg.data(), 2);
    if (length < 2) return std::nullopt;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || std::fread(seg.data() + 2, 1, 5, in.get()) != 5) return std::nullopt;
      return pixels(big_endian(seg.data() + 5, 2), big_endian(seg.data() + 3, 2));
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    if (std::fseek(in.get(), static_cast<long>(length) - 2, SEEK_CUR) != 0) return std::nullopt;
  }
}

fs::path background_folder(const db::Database& database) { return database.data_dir / "backgrounds"; }

std::optional<fs::path> find_custom_background(const fs::path& folder) {
  for (std::string_view name : kBackgroundNames) {
    fs::path candidate = folder / name;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

// Removes every stored variant except `keep` (none: all of them).
Result<void> remove_custom_background(const fs::path& folder, std::string_view keep = {}) {
  for (std::string_view name : kBackgroundNames) {
    if (name == keep) continue;
    fs::path candidate = folder / name;
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) continue;
    if (!fs::remove(candidate, ec) && ec)
      return Err{db::error_with_context("حذف تصویر قبلی ناموفق بود", os_reason(ec))};
  }
  return ok();
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : c & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

// The lower-cased extension of the path's last component, when it has one.
std::optional<std::string> image_extension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || !valid_utf8(ext)) return std::nullopt;
  std::string lower(ext);
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return lower;
}

Result<void> set_custom_background(const db::Database& database, const std::string& path) {
  auto ext = image_extension(path);
  if (!ext || (*ext != "jpg" && *ext != "jpeg" && *ext != "png" && *ext != "webp"))
    return Err{"فقط تصویر JPG، PNG یا WebP قابل انتخاب است"};
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Err{std::string(kPictureMissing)};
    if (errno == EACCES) return Err{std::string(kPictureUnreadable)};
    return Err{db::error_with_context("فایل تصویر خوانده نشد", os_reason(errno))};
  }
  if (!S_ISREG(info.st_mode)) return Err{std::string(kPictureNotAFile)};
  if (::access(path.c_str(), R_OK) != 0) return Err{std::string(kPictureUnreadable)};
  if (static_cast<uint64_t>(info.st_size) > kMaxBackgroundBytes) return Err{"حجم تصویر بیشتر از 25 مگابایت است"};

  const fs::path folder = background_folder(database);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Err{db::error_with_context("ساخت پوشه تصویر ناموفق بود", os_reason(ec))};

  const std::string target_name = "custom." + *ext;
  const fs::path incoming = folder / kIncomingName;
  fs::copy_file(path, incoming, fs::copy_options::overwrite_existing, ec);
  // The copy is what the page will be handed, so the copy is what must be a picture.
  if (!ec && !is_picture(incoming)) {
    std::error_code ignored;
    fs::remove(incoming, ignored);
    return Err{std::string(kNotAPicture)};
  }
  if (!ec) {
    const auto pixels = header_pixels(incoming);
    if (pixels && *pixels > kMaxBackgroundPixels) {
      std::error_code ignored;
      fs::remove(incoming, ignored);
      return Err{std::string(kTooManyPixels)};
    }
  }
  if (!ec) fs::rename(incoming, folder / target_name, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(incoming, ignored);
    return Err{db::error_with_context("کپی تصویر ناموفق بود", os_reason(ec))};
  }
  return remove_custom_background(folder, target_name);
}

Result<Reply> read_custom_background(const db::Database& database) {
  auto found = find_custom_background(background_folder(database));
  if (!found) return Reply::raw({});
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(found->c_str(), "rb"), &std::fclose);
  auto failed = [] { return Err{db::error_with_context("خواندن تصویر ناموفق بود", os_reason(errno))}; };
  if (!file) return failed();
  std::vector<uint8_t> bytes;
  std::array<uint8_t, 65536> chunk{};
  size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0)
    bytes.insert(bytes.end(), chunk.data(), chunk.data() + n);
  if (std::ferror(file.get())) return failed();
  return Reply::raw(std::move(bytes));
}

}  // namespace

void register_background_commands(Registry& r) {
  r.add("set_custom_background", [](const Call& c) -> Result<Reply> {
    const std::string path = c.args().text("path");
    TH_TRY(db::Database database, c.database());
    return to_reply(set_custom_background(database, path));
  });
  r.add("read_custom_background", [](const Call& c) -> Result<Reply> {
    TH_TRY(db::Database database, c.database());
    return read_custom_background(database);
  });
  r.add("clear_custom_background", [](const Call& c) -> Result<Reply> {
    TH_TRY(db::Database database, c.database());
    return to_reply(remove_custom_background(background_folder(database)));
  });
}

}  // namespace tallyhub::commands
