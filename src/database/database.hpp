#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/migrations.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::db {

// The shared state every command receives: where the database file and the data folder are.
// Immutable; it holds no connection.
struct Database {
  std::filesystem::path db_path;
  std::filesystem::path data_dir;
};

inline constexpr std::string_view kDefaultClubName = "تالی هاب";
inline constexpr std::string_view kDatabaseFileName = "tallyhub.db";

// How long a statement waits for another connection's lock before it fails.
inline constexpr int kBusyTimeoutMs = 60000;
// Sets the wait of connections opened from now on; tests of a held lock shorten it.
void set_busy_timeout_ms(int ms);
// Opens (creating when missing) and applies the per-connection settings.
Result<Connection> open_connection(const std::filesystem::path& path);
// A connection opened read-only, with the busy timeout and cache of open_connection: it never takes
// the write lock, not even for the optimizing pass other connections run as they close.
Result<Connection> open_read_only(const std::filesystem::path& path);
// One read transaction on a read-only connection: every statement of a report sees the same
// state of the file, and writers on other connections go on meanwhile (WAL). The connection is
// the calling thread's own, kept open between reports of the same file (opening one and reading
// the schema costs more than a one-day query); the transaction ends when the snapshot is dropped.
class ReadSnapshot {
 public:
  ReadSnapshot(ReadSnapshot&& other) noexcept;
  ReadSnapshot& operator=(ReadSnapshot&&) = delete;
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  ~ReadSnapshot();

  const Connection& conn() const { return kept_ ? *kept_ : own_; }

 private:
  friend Result<ReadSnapshot> read_snapshot(const std::filesystem::path& path);
  ReadSnapshot(Connection* kept, Connection own) : kept_(kept), own_(std::move(own)) {}

  Connection* kept_ = nullptr;  // the thread's kept connection, or none: then own_
  Connection own_;
};
Result<ReadSnapshot> read_snapshot(const std::filesystem::path& path);
// A token that changes whenever any connection commits to the file, this program's own or another
// process's (the command-line tool), and when the file is replaced by another (a restore): a page
// that loaded a list at one token need not load it again while the token stays. Cheap: one pragma
// on a connection kept for it.
Result<std::string> data_version(const std::filesystem::path& path);
// Switches the file to write-ahead logging; done once at start-up.
Result<void> enable_wal(const Connection& conn);
Result<void> run_migrations(const Connection& conn, const std::vector<Migration>& migrations = compiled_migrations());
Result<void> insert_default_settings(const Connection& conn);
Result<void> open_and_migrate(const std::filesystem::path& path);
// Refuses, before anything is written to it, a file at `path` that another program made: tables
// of which none is ours, or tables beside no migration record (but the first migration's two,
// which older files hold alone). No file, or an empty one, passes.
Result<void> require_own_database(const std::filesystem::path& path);
// The refusal of require_own_database, naming the file.
std::string foreign_database_text(const std::filesystem::path& path);
// What start-up does to the file: refuse another program's file, open, WAL, migrate, default rows.
Result<void> prepare_database(const std::filesystem::path& path);

// The engine's own words behind a Persian sentence that says all the operator can act on go to
// standard error, for whoever supports the venue; the operator reads only the Persian.
void log_engine_text(std::string_view context, std::string_view engine_text);

// The longest path of a database file the engine opens: its name with "-journal" after it must
// fit the engine's path limit (512 bytes on Linux).
size_t longest_database_path();
// Whether the engine refuses `file` for the length of its path (its full form, links resolved).
bool past_database_path_limit(const std::filesystem::path& file);
// "{what} بیش از حد بلند است: …", with its length in bytes and the longest the engine takes
// (`limit`, that of a whole file path unless the caller names a folder's).
std::string path_too_long_reason(std::string_view what, size_t length, size_t limit = longest_database_path());

// "context: reason". An error of the engine (SQLite's English) becomes its Persian reason with
// the engine's text after it in brackets, or, where the reason says all the operator can act on
// (a full disk), the reason alone with the engine's text on standard error; a Persian sentence
// stays as it is.
std::string error_with_context(std::string_view context, std::string_view error);
// The reason part of the above.
std::string engine_reason(std::string_view error);
// The value as unsigned, or "{label} نمی‌تواند منفی باشد".
Result<uint64_t> require_non_negative(int64_t value, std::string_view label);
std::string migration_commit_error(int64_t version, std::string_view error);

}  // namespace tallyhub::db
