/*
 * Answers the commands that show and change the backup destination, list past backups and make one
 * on request. The destination lives in a club_settings row: set_backup_destination checks a folder
 * and writes it, while get_backup_setting and run_backup_now read it through
 * load_backup_destination. The copying itself happens in make_backup, which also adds the history
 * rows that list_backup_history returns.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands/backup_files.hpp"
#include "commands/modules.hpp"
#include "commands/text.hpp"
#include "commands/unicode_trim.hpp"
#include "database/query.hpp"

namespace tallyhub::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRelativeDestination = "مقصد پشتیبان باید مسیر کامل یک پوشه باشد";
constexpr std::string_view kDataFolderDestination =
    "پوشه داده\u200cهای برنامه نمی\u200cتواند مقصد پشتیبان باشد؛ پوشه دیگری انتخاب کنید";

struct BackupSetting {
  std::string destination;
};
template <class Out>
void describe(Out& out, const BackupSetting& s) {
  out("destination", s.destination);
}

// With nothing stored, this gives the default folder under the user's documents, or an empty
// string when no documents folder can be found.
Result<BackupSetting> get_backup_setting(const db::Database& database) {
  TH_TRY(std::string destination, load_backup_destination(database.db_path));
  return BackupSetting{std::move(destination)};
}

// The folder as the system reaches it: "..", "." and links of its existing part resolved, no
// separator at its end.
fs::path folder_identity(const fs::path& folder) {
  std::error_code ec;
  // Works for a folder that does not exist yet, since only the existing part has to be resolved on
  // disk.
  fs::path p = fs::weakly_canonical(folder, ec);
  if (ec) p = folder.lexically_normal();
  // "/srv/copies/" ends in an empty file name and would differ from "/srv/copies", so its parent
  // is taken; the root stays as it is.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

Result<void> set_backup_destination(const db::Database& database, std::string_view requested) {
  TH_TRY(const std::string destination, path_text(requested, "مقصد پشتیبان"));
  // Blank brings back the default folder. Otherwise a folder named from the root: a relative one
  // would be taken from wherever the program happened to start; and not the data folder itself,
  // whose files a backup must outlive.
  if (!destination.empty()) {
    const fs::path folder(destination);
    if (!folder.is_absolute()) return Err{std::string(kRelativeDestination)};
    // Only the data folder itself is refused. A folder inside it passes, as does make_backup's own
    // fallback, "backups".
    if (folder_identity(folder) == folder_identity(database.data_dir)) return Err{std::string(kDataFolderDestination)};
  }
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  // A blank destination is stored as an empty value, which load_backup_destination treats like a
  // missing row.
  auto st = conn.prepare(
      "INSERT INTO club_settings(key, value) VALUES ('backup_destination', ?1) "
      "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  // A failed prepare and a failed run end in the same Result, so both get the context added below.
  Result<void> stored = st ? st->bind(1, destination).run() : Result<void>(Err{st.error()});
  if (!stored) return Err{db::error_with_context("ذخیره مقصد پشتیبان ناموفق بود", stored.error())};
  return ok();
}

Result<std::vector<BackupHistoryEntry>> list_backup_history(const db::Database& database) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  return db::query_rows(
      conn, "خواندن سابقه پشتیبان ناموفق بود",
      "SELECT id, destination, created_at, success, message FROM backup_history ORDER BY created_at DESC LIMIT 50",
      [](const db::Row& r) {
        return BackupHistoryEntry{r.int64(0), r.text(1), r.int64(2), r.int64(3) != 0, r.text(4)};
      });
}

Result<BackupResult> run_backup_now(const db::Database& database) {
  TH_TRY(std::string stored, load_backup_destination(database.db_path));
  // The stored text comes back untrimmed. If nothing is left after trimming, the destination stays
  // unset and make_backup uses "backups" in the data folder.
  std::string trimmed(trim_white_space(stored));
  std::optional<std::string> destination;
  if (!trimmed.empty()) destination = std::move(trimmed);
  return make_backup(database, destination, false);
}

}  // namespace

void register_backup_commands(Registry& r) {
  r.add("get_backup_setting", [](const Call& c) -> Result<Reply> {
    TH_TRY(db::Database database, c.database());
    return to_reply(get_backup_setting(database));
  });
  r.add("set_backup_destination", [](const Call& c) -> Result<Reply> {
    const std::string destination = c.args().text("destination");
    TH_TRY(db::Database database, c.database());
    return to_reply(set_backup_destination(database, destination));
  });
  r.add("list_backup_history", [](const Call& c) -> Result<Reply> {
    TH_TRY(db::Database database, c.database());
    return to_reply(list_backup_history(database));
  });
  r.add_task("run_backup_now",
             "اجرای پشتیبان‌گیری ناموفق بود: ", [](const Call& c) -> Result<Reply> {
               TH_TRY(db::Database database, c.database());
               // The history row is written last, so an error here can follow a copy that is
               // already in place.
               return to_reply(run_backup_now(database));
             });
}

}  // namespace tallyhub::commands
