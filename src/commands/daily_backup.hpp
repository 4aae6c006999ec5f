#pragma once
// The daily automatic backup: a thread of its own that checks once an hour whether the newest
// successful history entry is a day old and then backs up into the destination.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/backup_files.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {

inline constexpr int64_t kDailyBackupAge = 86400;

// The decision of one check: the folder to back up into, or nothing. `newest_success` is the
// newest successful history entry (none: never backed up). An entry dated after `now` (the clock
// was set back) counts as due, so a wrong clock cannot hold backups off.
std::optional<std::string> daily_backup_folder(int64_t now, std::string_view destination,
                                               std::optional<int64_t> newest_success);

// One check against the database: reads the destination, the history and the clock afresh.
// History entries dated after now are passed over, so a clock that ran ahead makes one backup
// due, not one at every check.
// Nothing when no backup was attempted, else make_backup's result.
std::optional<Result<BackupResult>> run_daily_backup_check(const db::Database& database);

struct DailyBackupSchedule {
  std::chrono::milliseconds first_wait = std::chrono::seconds(60);
  std::chrono::milliseconds interval = std::chrono::seconds(3600);
};

// Waits the given time; false ends the loop (production never ends it). Tests pass their own.
using DailyBackupWait = std::function<bool(std::chrono::milliseconds)>;
bool sleep_and_continue(std::chrono::milliseconds duration);

// The thread body: first wait, check, then interval waits and checks. `database_state` gives the
// registered Database state at each check (nothing yet: the check is skipped). Failures are
// dropped; the next check tries again.
void daily_backup_loop(std::function<std::optional<db::Database>()> database_state, DailyBackupSchedule schedule = {},
                       DailyBackupWait wait = sleep_and_continue);

}  // namespace tallyhub::commands
