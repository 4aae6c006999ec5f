// The page's window and browser commands: the main window's title, and opening a folder or a
// web address with the desktop's default handler (always as one argument, never through a shell).
#include <filesystem>
#include <system_error>

#include "commands/modules.hpp"

namespace tallyhub::commands {

namespace {

namespace fs = std::filesystem;

Result<void> open_file_directory(Host& host, const std::string& file_path) {
  std::error_code ec;
  const fs::path path(file_path);
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return Err{"فایل یافت نشد"};
  fs::path target = path;
  if (!fs::is_directory(status)) {
    target = path.parent_path();
    if (target.empty()) return Err{"پوشه والد یافت نشد"};
  }
  // Handed over absolute, so a relative folder such as "http://x" is never taken for an address.
  // The system's own text alone, as the page shows it.
  const fs::path absolute = fs::absolute(target, ec);
  return host.open_with_default_handler((ec ? target : absolute).string());
}

Result<void> open_browser_url(Host& host, const std::string& url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return Err{"آدرس نامعتبر است"};
  auto opened = host.open_with_default_handler(url);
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
    return to_reply(open_file_directory(c.host(), path));
  });
  r.add("open_browser_url", [](const Call& c) -> Result<Reply> {
    const std::string url = c.args().text("url");
    return to_reply(open_browser_url(c.host(), url));
  });
}

}  // namespace tallyhub::commands
