#include "commands/daily_backup.hpp"

#include <thread>

#include "commands/unicode_trim.hpp"
#include "core/clock.hpp"
#include "database/query.hpp"

namespace tallyhub::commands {

std::optional<std::string> daily_backup_folder(int64_t now, std::string_view destination,
                                               std::optional<int64_t> newest_success) {
  std::string folder(trim_white_space(destination));
  if (folder.empty()) return std::nullopt;
  if (!newest_success) return folder;
  int64_t age = 0;
  if (__builtin_sub_overflow(now, *newest_success, &age)) return folder;  // only a far-past entry overflows
  if (age >= kDailyBackupAge || age < 0) return folder;
  return std::nullopt;
}

namespace {

// Entries dated after `now` (made while the clock ran ahead) are passed over: counting them would
// make every hourly check due, and seven hourly copies would push out every older backup.
Result<std::optional<int64_t>> newest_successful_backup(const db::Database& database, int64_t now) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  return db::query_int(conn, "SELECT MAX(created_at) FROM backup_history WHERE success=1 AND created_at <= ?1", now);
}

}  // namespace

std::optional<Result<BackupResult>> run_daily_backup_check(const db::Database& database) {
  const int64_t now = now_unix_seconds();
  auto destination = load_backup_destination(database.db_path);
  if (!destination) return std::nullopt;
  if (trim_white_space(*destination).empty()) return std::nullopt;
  auto newest = newest_successful_backup(database, now);
  if (!newest) return std::nullopt;
  auto folder = daily_backup_folder(now, *destination, *newest);
  if (!folder) return std::nullopt;
  return make_backup(database, folder, true);
}

bool sleep_and_continue(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
  return true;
}

void daily_backup_loop(std::function<std::optional<db::Database>()> database_state, DailyBackupSchedule schedule,
                       DailyBackupWait wait) {
  if (!wait(schedule.first_wait)) return;
  while (true) {
    try {
      if (auto database = database_state()) (void)run_daily_backup_check(*database);
    } catch (...) {
      // A failed check is dropped like any other; the thread must outlive it.
    }
    if (!wait(schedule.interval)) return;
  }
}

}  // namespace tallyhub::commands
