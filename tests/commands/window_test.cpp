/*
 * Runs the commands that open folders and web pages through a real router, with a temporary
 * database and a fake desktop in place of the system's. A test sends a command by name with JSON
 * arguments, waits for the reply, then looks at the reply text, the folders on disk and what the
 * desktop was asked to open. The router and the tests share one desktop object, so a refusal set
 * on it shapes the next reply.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/office_support.hpp"
#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

namespace fs = std::filesystem;
using commands::json;

// A desktop that records what it was asked to open and answers as told.
class FakeDesktop final : public commands::Host {
 public:
  void set_window_title(std::string_view, std::string_view) override {}
  // The target is recorded before the refusal is looked at, so refused requests are listed too.
  Result<void> open_with_default_handler(const std::string& target) override {
    opened.push_back(target);
    if (refusal) return Err{std::string(*refusal)};
    return ok();
  }
  // Empty means the desktop accepts. This is a view, so the text it points to must outlive the
  // calls.
  std::optional<std::string_view> refusal;
  std::vector<std::string> opened;
};

class WindowCommandsTest : public ::testing::Test {
 protected:
  WindowCommandsTest() : router_(desktop_) { router_.set_database(dir_.database()); }

  // Turns the router's callback into a plain return value. The callback holds a reference to the
  // local promise, and waiting on the future keeps that promise alive until the reply comes; a
  // handler that never replied would block the test here.
  commands::Response call(const std::string& name, const json& args) {
    std::promise<commands::Response> p;
    router_.invoke_handler({name, args.dump(), [&](commands::Response r) { p.set_value(std::move(r)); }});
    return p.get_future().get();
  }
  commands::Response open(const fs::path& folder) {
    return call("open_file_directory", {{"filePath", folder.string()}});
  }
  fs::path documents() const { return dir_.path() / "Documents"; }

  // Members are built in this order and destroyed in reverse, so the desktop exists for as long as
  // the router that uses it.
  TempDataDir dir_;
  FakeDesktop desktop_;
  commands::Router router_;
};

TEST_F(WindowCommandsTest, TheBackupFolderIsMadeWhenOpenedBeforeTheFirstBackup) {
  ScopedDocuments docs(documents());
  const fs::path shown = documents() / "TallyHub Backups";
  ASSERT_FALSE(fs::exists(shown));
  auto r = open(shown);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_TRUE(fs::is_directory(shown));
  EXPECT_EQ(desktop_.opened, std::vector<std::string>{shown.string()});

  // A chosen destination, stored with blanks at its ends as the page sends it.
  const fs::path chosen = dir_.path() / "elsewhere" / "copies";
  ASSERT_TRUE(call("set_backup_destination", {{"destination", chosen.string()}}).ok);
  {
    auto conn = dir_.connect();
    auto st = conn.prepare("UPDATE club_settings SET value = ?1 WHERE key = 'backup_destination'");
    ASSERT_TRUE(st->bind(1, "  " + chosen.string() + "  ").run().ok());
  }
  // The stored value and the requested path both carry the blanks, yet the folder must appear
  // under the trimmed path.
  r = call("open_file_directory", {{"filePath", "  " + chosen.string() + "  "}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_TRUE(fs::is_directory(chosen));
}

TEST_F(WindowCommandsTest, OnlyTheBackupFolderIsMadeAnyOtherMissingPathIsRefused) {
  ScopedDocuments docs(documents());
  const fs::path other = dir_.path() / "not-the-backups";
  auto r = open(other);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "فایل یافت نشد");
  EXPECT_FALSE(fs::exists(other));
  // The refusal comes before the desktop is asked at all.
  EXPECT_TRUE(desktop_.opened.empty());
}

TEST_F(WindowCommandsTest, TheDesktopsRefusalsAreSaidInPersian) {
  ScopedDocuments docs(documents());
  // The folder has to exist first, or the missing-path refusal would answer before the desktop's.
  fs::create_directories(documents());
  struct Case {
    std::string_view refusal;
    std::string folder, browser;
  };
  for (
      const Case& c : std::vector<Case>{
          {commands::kNoDefaultHandler,
           "برای باز کردن پوشه‌ها برنامه‌ای روی این رایانه تنظیم نشده است",
           "مرورگری روی این رایانه تنظیم نشده است"},
          {commands::kDefaultHandlerFailed, "باز کردن پوشه ناموفق بود: سیستم باز کردن آن را نپذیرفت",
           "باز کردن مرورگر ناموفق بود: سیستم باز کردن آن را نپذیرفت"},
      }) {
    desktop_.refusal = c.refusal;
    auto r = open(documents());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.folder);
    // Web pages go through the same desktop call as folders, so one refusal must produce a
    // different sentence for each command.
    r = call("open_browser_url", {{"url", "https://example.com/"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.browser);
  }
}

}  // namespace
}  // namespace tallyhub::testing
