#pragma once
// Restore of the live database from a backup file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/backup_files.hpp"
#include "core/result.hpp"
#include "database/database.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

// The highest applied migration; an empty table (NULL) is an error: SQLite's text, or ours in Persian.
Result<int64_t> query_schema_version(const db::Connection& conn);

// Schema SQL with comments dropped and blanks kept only between words, so two texts of the same
// definition compare equal however they are laid out.
std::string normalized_schema_sql(std::string_view sql);
// Every object of sqlite_master (tables, indexes, triggers, views) as one normalized line each.
Result<std::vector<std::string>> schema_objects(const db::Connection& conn);
// The objects our own migrations create up to `version`, applied to an empty database in memory.
Result<std::vector<std::string>> migrated_schema(int64_t version);

// Removes the private folders (and the plain copies of older versions) that restores killed
// part-way left in the data folder as .restore-*; one still in use is locked and kept.
void remove_stale_restore_copies(const std::filesystem::path& data_dir);

// Sweeps what copies cut short by a kill left, wherever the program or the tool opens the data:
// the restore folders in the data folder, and the temporary backup files in its backups folder
// and in the backup destination. Copies still being written are locked and kept.
void sweep_leftovers(const db::Database& database);

// The blocking work of restore_backup: checks the file, keeps a safety copy in data_dir/backups,
// copies the backup over the live database, migrates it and records the restore in its history.
Result<BackupResult> restore_from_backup(const std::filesystem::path& db_path, const std::filesystem::path& data_dir,
                                         const std::string& source, const OnlineCopyPolicy& policy = {});

}  // namespace tallyhub::commands
