// The page's window and browser commands: the main window's title, and opening a folder or a
// web address with the desktop's default handler (always as one argument, never through a shell).
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "commands/backup_files.hpp"
#include "commands/modules.hpp"
#include "commands/os_reason.hpp"
#include "commands/unicode_trim.hpp"

namespace tallyhub::commands {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotFound = "فایل یافت نشد";
constexpr std::string_view kNoFolderHandler =
    "برای باز کردن پوشه‌ها برنامه‌ای روی این رایانه تنظیم نشده است";
constexpr std::string_view kNoBrowser = "مرورگری روی این رایانه تنظیم نشده است";

// The backup destination the settings page shows, when `file_path` names it (as the page sends
// it, blanks at the ends included). That folder exists only from the first backup on.
std::optional<fs::path> backup_folder_named(const db::Database* database, std::string_view file_path) {
  if (!database) return std::nullopt;
  auto destination = load_backup_destination(database->db_path);
  if (!destination) return std::nullopt;
  const fs::path folder(trim_white_space(*destination));
  const fs::path named(trim_white_space(file_path));
  if (folder.empty() || folder.lexically_normal() != named.lexically_normal()) return std::nullopt;
  return folder;
}

Result<void> open_file_directory(Host& host, const db::Database* database, const std::string& file_path) {
  std::error_code ec;
  fs::path path(file_path);
  fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    // Asked to open the backup folder before any backup made it: it is made now, empty.
    if (auto folder = backup_folder_named(database, file_path)) {
      fs::create_directories(*folder, ec);
      if (ec) return Err{db::error_with_context("ساخت پوشه پشتیبان ناموفق بود", os_reason(ec))};
      path = *folder;
      status = fs::status(path, ec);
    }
  }
  if (ec || !fs::exists(status)) return Err{std::string(kNotFound)};
  fs::path target = path;
  if (!fs::is_directory(status)) {
    target = path.parent_path();
    if (target.empty()) return Err{"پوشه والد یافت نشد"};
  }
  // Handed over absolute, so a relative folder such as "http://x" is never taken for an address.
  const fs::path absolute = fs::absolute(target, ec);
  auto opened = host.open_with_default_handler((ec ? target : absolute).string());
  if (opened) return ok();
  if (opened.error() == kNoDefaultHandler) return Err{std::string(kNoFolderHandler)};
  return Err{db::error_with_context("باز کردن پوشه ناموفق بود", opened.error())};
}

Result<void> open_browser_url(Host& host, const std::string& url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return Err{"آدرس نامعتبر است"};
  auto opened = host.open_with_default_handler(url);
  if (!opened && opened.error() == kNoDefaultHandler) return Err{std::string(kNoBrowser)};
  if (!opened) return Err{"باز کردن مرورگر ناموفق بود: " + opened.error()};
  return ok();
}

}  // namespace

void register_window_commands(Registry& r) {
  r.add("set_window_title", [](const Call& c) -> Result<Reply> {
    const std::string title = c.args().text("title");
    c.host().set_window_title("main", title);
    return Reply::null();
  });
  r.add("open_file_directory", [](const Call& c) -> Result<Reply> {
    const std::string path = c.args().text("filePath");
    const auto database = c.database();
    return to_reply(open_file_directory(c.host(), database ? &*database : nullptr, path));
  });
  r.add("open_browser_url", [](const Call& c) -> Result<Reply> {
    const std::string url = c.args().text("url");
    return to_reply(open_browser_url(c.host(), url));
  });
}

}  // namespace tallyhub::commands
