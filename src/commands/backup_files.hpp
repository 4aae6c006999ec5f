#pragma once
// Backups of the live database: the destination setting, the history rows, the file names and
// their pruning, and the one routine that writes a backup.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/json.hpp"
#include "core/result.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {

inline constexpr std::string_view kBackupMadeMessage = "نسخه پشتیبان با موفقیت ساخته شد";
inline constexpr std::string_view kDailyBackupMadeMessage =
    "پشتیبان‌گیری خودکار روزانه با موفقیت انجام شد";
inline constexpr std::string_view kDefaultBackupFolderName = "TallyHub Backups";
// A backup whose name (its second) another backup already holds; that file is left as it is.
inline constexpr std::string_view kBackupNameTaken =
    "ساخت نسخه پشتیبان ناموفق بود: نسخه پشتیبان دیگری در همین ثانیه ساخته شده است";
// Backup files kept per folder, the newest one included.
inline constexpr size_t kBackupsKept = 7;

// The reply of a backup or a restore.
struct BackupResult {
  bool success = true;
  std::string message;
  std::string destination;
};
template <class Out>
void describe(Out& out, const BackupResult& r) {
  out("success", r.success);
  out("message", r.message);
  out("destination", r.destination);
}

ojson serialize_backup_result(const BackupResult& r);

struct BackupHistoryEntry {
  int64_t id = 0;
  std::string destination;
  int64_t created_at = 0;
  bool success = false;
  std::string message;
};
template <class Out>
void describe(Out& out, const BackupHistoryEntry& e) {
  out("id", e.id);
  out("destination", e.destination);
  out("createdAt", e.created_at);
  out("success", e.success);
  out("message", e.message);
}

// Unix seconds as the UTC text YYYY-MM-DD_HH-MM-SS (floor division, so before 1970 works too).
std::string format_backup_timestamp(int64_t unix_seconds);
// Whether a file name has the form tallyhub-YYYY-MM-DD_HH-MM-SS.db (digits not range-checked).
bool is_backup_file_name(std::string_view name);

// The user's Documents folder, or nothing when it cannot be found.
using DocumentsResolver = std::function<std::optional<std::filesystem::path>()>;
// The XDG rule: XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config),
// otherwise ~/Documents; nothing without a home folder.
std::optional<std::filesystem::path> xdg_documents_folder(const char* home, const char* xdg_config_home);
std::optional<std::filesystem::path> xdg_documents_folder();
// Replaces the resolver process-wide (tests); an empty function restores the XDG rule.
void install_documents_resolver(DocumentsResolver resolver);
std::optional<std::filesystem::path> resolve_documents_folder();

// The stored destination untrimmed when it is not blank, else the default folder, else "".
Result<std::string> load_backup_destination(const std::filesystem::path& db_path);
// The only writer of backup_history; every row it writes is a success.
Result<void> record_backup_history(const std::filesystem::path& db_path, std::string_view destination,
                                   int64_t created_at, std::string_view message);

// SQLite reads a name beginning with "file:" as a URI (query parameters included); this
// system's paths are always plain file names.
std::string plain_sqlite_file_name(const std::string& path);

// The error of vacuum_into when a file of that name is already there.
inline constexpr std::string_view kCopyNameTaken = "فایلی با همین نام از پیش وجود دارد";
// VACUUM INTO `path` from the connection's main database, into a file this call creates: a file
// already there (another copy of the same second, even an empty one) is refused with
// kCopyNameTaken and left as it is. A copy that fails part-way is removed with its journal, so a
// broken copy never takes a place among the kept backups.
Result<void> vacuum_into(const db::Connection& conn, const std::string& path);

// Flushes a written file and the folder entry that names it to the disk; the error is the system's.
Result<void> sync_file_and_folder(const std::filesystem::path& file);
// The flush that backups and safety copies use: sync_file_and_folder unless a test replaced it
// (an empty function restores it).
using FileSync = std::function<Result<void>(const std::filesystem::path&)>;
void install_file_sync(FileSync sync);
Result<void> flush_to_disk(const std::filesystem::path& file);

// Deletes the oldest backup files of the folder beyond kBackupsKept. `just_written` is never
// deleted and counts as one of the kept, whatever its name says about its age.
void prune_backups(const std::filesystem::path& folder, std::string_view just_written);

// Whether a name is one of the temporary files a backup is written under
// (.tallyhub-backup-XXXXXX.partial); such a file never counts as a backup.
bool is_backup_temporary_name(std::string_view name);
// Removes the temporary files (and their journals) left by copies that were cut short by a
// quit, a kill or a crash; a copy still being written keeps its file locked and is left alone.
void remove_stale_backup_temporaries(const std::filesystem::path& folder);

// Writes a compacted copy of the live database into `destination` (trimmed, not blank) or, with
// none, into data_dir/backups: under a temporary name, flushed, then moved to its backup name
// without replacing a file of that name (a second backup in the same second is refused with
// kBackupNameTaken); then prunes and records the success.
Result<BackupResult> make_backup(const db::Database& database, const std::optional<std::string>& destination,
                                 bool automatic);

// The page-by-page online copy of one database over another, pausing between steps and after a
// busy or locked answer; gives up after `busy_retries` busy or locked answers in a row.
struct OnlineCopyPolicy {
  int pages_per_step = 64;
  std::chrono::milliseconds pause{10};
  int busy_retries = 10;
};
// The error is SQLite's text; `start_context` and `step_context` name the two failing steps.
// With `once_held`, the copy first takes the destination's write lock without copying a page and
// runs `once_held` while it holds it: no other connection can commit to the destination from then
// until the copy is complete, or rolled back when `once_held` fails (its error is the copy's).
Result<void> copy_database_online(sqlite3* source, sqlite3* destination, const OnlineCopyPolicy& policy,
                                  std::string_view start_context, std::string_view step_context,
                                  const std::function<Result<void>()>& once_held = {});

}  // namespace tallyhub::commands
