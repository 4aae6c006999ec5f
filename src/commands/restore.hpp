#pragma once
// Restore of the live database from a backup file.
#include <cstdint>
#include <filesystem>
#include <string>

#include "commands/backup_files.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

// The highest applied migration; an empty table (NULL) is an error. The error is SQLite's text.
Result<int64_t> query_schema_version(const db::Connection& conn);

// The blocking work of restore_backup: checks the file, keeps a safety copy in data_dir/backups,
// copies the backup over the live database, migrates it and records the restore in its history.
Result<BackupResult> restore_from_backup(const std::filesystem::path& db_path, const std::filesystem::path& data_dir,
                                         const std::string& source, const OnlineCopyPolicy& policy = {});

}  // namespace tallyhub::commands
