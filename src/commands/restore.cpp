// Restore from a backup file and the reset of the operational record.
#include "commands/restore.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "commands/backup_files.hpp"
#include "commands/modules.hpp"
#include "core/clock.hpp"

namespace tallyhub::commands {

namespace fs = std::filesystem;

Result<int64_t> query_schema_version(const db::Connection& conn) {
  TH_TRY(db::Statement st, conn.prepare("SELECT MAX(version) FROM schema_migrations"));
  TH_TRY(bool row, st.step());
  if (!row) return Err{"Query returned no rows"};
  if (st.column_type(0) != SQLITE_INTEGER) return Err{"Invalid column type: schema version is not an integer"};
  return st.int64(0);
}

namespace {

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// Reading the chosen file's first bytes: nothing when it cannot be read in full.
std::optional<std::array<char, 16>> read_header(const std::string& source) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(source.c_str(), "rb"), &std::fclose);
  if (!file) return std::nullopt;
  std::array<char, 16> header{};
  if (std::fread(header.data(), 1, header.size(), file.get()) != header.size()) return std::nullopt;
  return header;
}

// The chosen backup, opened read-only: a restore never changes the operator's file.
Result<db::Connection> open_backup(const std::string& source) {
  sqlite3* handle = nullptr;
  const std::string name = plain_sqlite_file_name(source);
  const int rc = sqlite3_open_v2(name.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  db::Connection conn(handle);
  if (rc != SQLITE_OK) {
    std::string error = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    return Err{db::error_with_context("باز کردن نسخه پشتیبان ناموفق بود", error)};
  }
  sqlite3_busy_timeout(handle, 5000);
  return conn;
}

}  // namespace

Result<BackupResult> restore_from_backup(const fs::path& db_path, const fs::path& data_dir, const std::string& source,
                                         const OnlineCopyPolicy& policy) {
  // Copying the live file over itself would destroy it.
  if (same_file(source, db_path)) return Err{"فایل انتخابی همان پایگاه داده در حال استفاده است"};

  auto header = read_header(source);
  if (!header) return Err{"فایل انتخابی قابل خواندن نیست"};
  static constexpr char kSqliteHeader[16] = "SQLite format 3";  // with its closing zero byte
  if (std::memcmp(header->data(), kSqliteHeader, 16) != 0) return Err{"فایل انتخابی یک پایگاه داده معتبر نیست"};

  TH_TRY(db::Connection backup, open_backup(source));
  {
    auto fail = [](const std::string& e) { return Err{db::error_with_context("خواندن نسخه پشتیبان ناموفق بود", e)}; };
    auto st = backup.prepare(
        "SELECT COUNT(*) FROM sqlite_master WHERE type='table' "
        "AND name IN ('club_settings', 'backup_history', 'schema_migrations')");
    if (!st) return fail(st.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row || st->int64(0) < 3) return Err{"این فایل نسخه پشتیبان تالی هاب نیست"};
  }
  auto backup_version = query_schema_version(backup);
  if (!backup_version) return Err{db::error_with_context("خواندن نسخه پشتیبان ناموفق بود", backup_version.error())};
  {
    TH_TRY(db::Connection live, db::open_connection(db_path));
    TH_TRY(int64_t live_version, query_schema_version(live));
    if (*backup_version > live_version) return Err{"نسخه پشتیبان از این نسخه برنامه جدیدتر است"};
  }

  const int64_t moment = now_unix_seconds();
  const fs::path safety_folder = data_dir / "backups";
  std::error_code ec;
  fs::create_directories(safety_folder, ec);
  if (ec) return Err{db::error_with_context("ساخت پوشه پشتیبان ایمنی ناموفق بود", ec.message())};
  const std::string safety_path =
      (safety_folder / ("before-restore-" + format_backup_timestamp(moment) + ".db")).string();
  {
    TH_TRY(db::Connection live, db::open_connection(db_path));
    Result<void> copied = vacuum_into(live, safety_path);
    if (!copied) return Err{db::error_with_context("ساخت نسخه پشتیبان ایمنی ناموفق بود", copied.error())};
  }
  // The safety copy must be on the disk before the live content is overwritten.
  if (auto synced = flush_to_disk(safety_path); !synced)
    return Err{db::error_with_context("ساخت نسخه پشتیبان ایمنی ناموفق بود", synced.error())};
  {
    TH_TRY(db::Connection live, db::open_connection(db_path));
    TH_CHECK(copy_database_online(backup.handle(), live.handle(), policy,
                                  "آماده‌سازی بازیابی ناموفق بود",
                                  "بازیابی نسخه پشتیبان ناموفق بود"));
  }
  TH_CHECK(db::open_and_migrate(db_path));

  std::string message = "اطلاعات از نسخه پشتیبان بازیابی شد؛ نسخه ایمنی: " + safety_path;
  TH_CHECK(record_backup_history(db_path, source, moment, message));
  return BackupResult{true, std::move(message), source};
}

namespace {

Result<BackupResult> restore_backup(const db::Database& database, const std::string& source) {
  std::error_code ec;
  const fs::file_status status = fs::status(source, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return Err{"فایل نسخه پشتیبان پیدا نشد"};
  return restore_from_backup(database.db_path, database.data_dir, source);
}

Result<void> reset_database(const db::Database& database) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, "شروع بازنشانی پایگاه داده ناموفق بود"));
  auto emptied = conn.exec(
      "DELETE FROM payments;"
      "DELETE FROM session_items;"
      "DELETE FROM session_segments;"
      "DELETE FROM sessions;"
      "DELETE FROM wallet_transactions;"
      "DELETE FROM stock_movements;"
      "UPDATE products SET stock=0;"
      "DELETE FROM expenses;"
      "DELETE FROM backup_history;");
  if (!emptied)
    return Err{db::error_with_context("پاک کردن داده‌های پایگاه داده ناموفق بود",
                                      emptied.error())};
  return tx.commit("ذخیره بازنشانی پایگاه داده ناموفق بود");
}

}  // namespace

void register_restore_commands(Registry& r) {
  r.add_task("restore_backup", "اجرای بازیابی پشتیبان ناموفق بود: ", [](const Call& c) -> Result<Reply> {
    const std::string source = c.args().text("source");
    TH_TRY(db::Database database, c.database());
    return to_reply(restore_backup(database, source));
  });
  r.add("reset_database", [](const Call& c) -> Result<Reply> {
    TH_TRY(db::Database database, c.database());
    return to_reply(reset_database(database));
  });
}

}  // namespace tallyhub::commands
