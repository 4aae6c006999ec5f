// Restore from a backup file and the reset of the operational record.
#include "commands/restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/backup_files.hpp"
#include "commands/modules.hpp"
#include "commands/os_reason.hpp"
#include "core/clock.hpp"
#include "database/indexes.hpp"
#include "database/migrations.hpp"

namespace tallyhub::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotFound = "فایل نسخه پشتیبان پیدا نشد";
constexpr std::string_view kUnreadable = "فایل انتخابی قابل خواندن نیست";
constexpr std::string_view kNotADatabase = "فایل انتخابی یک پایگاه داده معتبر نیست";
constexpr std::string_view kLiveFile = "فایل انتخابی همان پایگاه داده در حال استفاده است";
constexpr std::string_view kNotOurs = "این فایل نسخه پشتیبان تالی هاب نیست";
constexpr std::string_view kNewer = "نسخه پشتیبان از این نسخه برنامه جدیدتر است";
constexpr std::string_view kNoVersion = "خواندن نسخه پشتیبان ناموفق بود: شماره نسخه پایگاه داده در آن ثبت نشده است";
constexpr std::string_view kDamaged = "فایل نسخه پشتیبان آسیب دیده است و بازیابی نمی\u200cشود";
constexpr std::string_view kForeignSchema = "ساختار نسخه پشتیبان با ساختار پایگاه داده این برنامه یکسان نیست";
constexpr std::string_view kBrokenReferences =
    "در نسخه پشتیبان ردیف\u200cهایی به داده\u200cهای ناموجود اشاره می\u200cکنند";
constexpr std::string_view kCopyFailed = "ساخت رونوشت نسخه پشتیبان ناموفق بود";

Err refuse(std::string_view sentence) { return Err{std::string(sentence)}; }

// A file descriptor closed on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The private copy of the chosen file: removed with its journals when the restore ends.
class TempCopy {
 public:
  explicit TempCopy(fs::path path) : path_(std::move(path)) {}
  ~TempCopy() {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) (void)::unlink((path_.string() + suffix).c_str());
  }
  TempCopy(const TempCopy&) = delete;
  TempCopy& operator=(const TempCopy&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

bool read_full(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

Result<void> write_all(int fd, const char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{db::error_with_context(kCopyFailed, os_reason(errno))};
    done += static_cast<size_t>(n);
  }
  return ok();
}

// A file cut short reads as zeros past its end, so a lost tail of zero bytes would pass every
// later check: the file must hold whole pages, as many as its header says when the count is valid.
bool whole_pages(const unsigned char* header, off_t size) {
  auto be = [&](size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | header[at + i];
    return v;
  };
  uint64_t page = be(16, 2);
  if (page == 1) page = 65536;
  if (page < 512 || page > 65536 || (page & (page - 1)) != 0) return false;
  if (size <= 0 || static_cast<uint64_t>(size) % page != 0) return false;
  const uint64_t pages = be(28, 4);
  // The count is valid only when written by the same change as the header's change counter.
  if (pages != 0 && be(92, 4) == be(24, 4) && pages * page != static_cast<uint64_t>(size)) return false;
  return true;
}

// Opens the chosen file without waiting (a pipe or a device never holds the task), takes only a
// regular file that is not the live database, checks its header and copies it into `out`.
// Every later check, and the restore itself, reads that copy: the chosen file is never changed
// and cannot change under us.
Result<void> copy_chosen_file(const std::string& source, const fs::path& db_path, const Fd& out) {
  Fd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) return refuse(kUnreadable);
  struct stat info {};
  if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return refuse(kUnreadable);
  struct stat live {};
  if (::stat(db_path.c_str(), &live) == 0 && live.st_dev == info.st_dev && live.st_ino == info.st_ino)
    return refuse(kLiveFile);

  std::array<char, 65536> buffer{};
  if (!read_full(in.get(), buffer.data(), 16)) return refuse(kUnreadable);
  static constexpr char kSqliteHeader[16] = "SQLite format 3";  // with its closing zero byte
  if (std::memcmp(buffer.data(), kSqliteHeader, 16) != 0) return refuse(kNotADatabase);
  if (!read_full(in.get(), buffer.data() + 16, 84)) return refuse(kDamaged);
  if (!whole_pages(reinterpret_cast<const unsigned char*>(buffer.data()), info.st_size)) return refuse(kDamaged);

  TH_CHECK(write_all(out.get(), buffer.data(), 100));
  while (true) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(kUnreadable);
    if (n == 0) break;
    TH_CHECK(write_all(out.get(), buffer.data(), static_cast<size_t>(n)));
  }
  return ok();
}

// A connection for reading a file nobody vouches for: its schema may not call functions with side
// effects and may not be written through, and every cell is checked as it is read.
Result<db::Connection> open_untrusted(const fs::path& file) {
  sqlite3* handle = nullptr;
  const int rc =
      sqlite3_open_v2(plain_sqlite_file_name(file.string()).c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
  db::Connection conn(handle);
  if (rc != SQLITE_OK) return refuse(kDamaged);
  sqlite3_busy_timeout(handle, 5000);
  sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  if (!conn.exec("PRAGMA cell_size_check = ON; PRAGMA query_only = ON")) return refuse(kDamaged);
  return conn;
}

// The rows of a one-column text query; nothing when the query fails.
std::optional<std::vector<std::string>> texts(const db::Connection& conn, std::string_view sql) {
  auto st = conn.prepare(sql);
  if (!st) return std::nullopt;
  std::vector<std::string> out;
  while (true) {
    auto row = st->step();
    if (!row) return std::nullopt;
    if (!*row) return out;
    out.push_back(st->text(0));
  }
}

// Characters a blank must stay beside: parts of words and the quotes that open or close names and texts.
bool word_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u) || c == '_' || c == '$' || c == '\'' || c == '"' || c == '`' || c == '[' ||
         c == ']';
}

}  // namespace

std::string normalized_schema_sql(std::string_view sql) {
  std::string out;
  bool pending_blank = false;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
      pending_blank = true;
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
      pending_blank = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      pending_blank = true;
      ++i;
      continue;
    }
    // Two words stay apart by one blank; punctuation needs none.
    if (pending_blank && !out.empty() && word_char(out.back()) && word_char(c)) out += ' ';
    pending_blank = false;
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      out += c;
      ++i;
      while (i < sql.size()) {
        out += sql[i];
        if (sql[i] == close) {
          // A doubled quote stands for itself inside the quoted text.
          if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
            out += sql[++i];
            ++i;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

Result<std::vector<std::string>> schema_objects(const db::Connection& conn) {
  // The planner's statistics table, which the program's own connections fill, is no part of the
  // schema; it is passed over only in exactly the form SQLite creates it.
  auto rows = texts(conn,
                    "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || COALESCE(sql, '') FROM sqlite_master "
                    "WHERE NOT (type = 'table' AND name = 'sqlite_stat1' AND "
                    "sql = 'CREATE TABLE sqlite_stat1(tbl,idx,stat)') "
                    "ORDER BY type, name");
  if (!rows) return refuse(kDamaged);
  for (std::string& row : *rows) row = normalized_schema_sql(row);
  return std::move(*rows);
}

static Result<std::vector<std::string>> migrated_schema_of(int64_t version, bool with_program_indexes) {
  std::vector<db::Migration> wanted;
  for (const db::Migration& m : db::compiled_migrations())
    if (m.version <= version) wanted.push_back(m);
  TH_TRY(db::Connection conn, db::open_connection(":memory:"));
  TH_CHECK(db::run_migrations(conn, wanted));
  // An older schema may lack a column an index names; such a file simply carries none of them.
  if (with_program_indexes && !db::create_program_indexes(conn)) return migrated_schema_of(version, false);
  return schema_objects(conn);
}

Result<std::vector<std::string>> migrated_schema(int64_t version) { return migrated_schema_of(version, false); }

// The program's own indexes stand beside the migrations' schema: a file made before they existed
// lacks them, a newer one has them. Each is passed over only in exactly the form the program
// creates it; any other index, or one of these names defined otherwise, still counts.
static Result<std::vector<std::string>> without_program_indexes(std::vector<std::string> found, int64_t version) {
  TH_TRY(std::vector<std::string> plain, migrated_schema_of(version, false));
  TH_TRY(std::vector<std::string> full, migrated_schema_of(version, true));
  std::vector<std::string> added;
  for (const std::string& row : full)
    if (std::find(plain.begin(), plain.end(), row) == plain.end()) added.push_back(row);
  std::erase_if(found,
                [&](const std::string& row) { return std::find(added.begin(), added.end(), row) != added.end(); });
  return found;
}

Result<int64_t> query_schema_version(const db::Connection& conn) {
  TH_TRY(db::Statement st, conn.prepare("SELECT MAX(version) FROM schema_migrations"));
  TH_TRY(bool row, st.step());
  if (!row) return Err{"جدول نسخه\u200cهای پایگاه داده پاسخی نداد"};
  if (st.column_type(0) != SQLITE_INTEGER) return Err{"نسخه پایگاه داده عدد صحیح نیست"};
  return st.int64(0);
}

namespace {

// Everything the copy must pass before it may replace the live data; answers its schema version.
// Nothing here writes to the copy, so none of its own triggers can run.
Result<int64_t> check_copy(const fs::path& copy, const fs::path& db_path) {
  TH_TRY(db::Connection conn, open_untrusted(copy));
  auto integrity = texts(conn, "PRAGMA integrity_check");
  if (!integrity || *integrity != std::vector<std::string>{"ok"}) return refuse(kDamaged);

  auto ours = texts(conn,
                    "SELECT name FROM sqlite_master WHERE type='table' "
                    "AND name IN ('club_settings', 'backup_history', 'schema_migrations')");
  if (!ours) return refuse(kDamaged);
  if (ours->size() < 3) return refuse(kNotOurs);

  auto version = query_schema_version(conn);
  if (!version) return refuse(kNoVersion);
  {
    TH_TRY(db::Connection live, db::open_connection(db_path));
    TH_TRY(int64_t live_version, query_schema_version(live));
    if (*version > live_version) return refuse(kNewer);
  }

  // Every version up to its own, each once: a file with gaps was not made by our migrations.
  auto versions = texts(conn, "SELECT CAST(version AS TEXT) FROM schema_migrations ORDER BY version");
  if (!versions) return refuse(kDamaged);
  for (size_t i = 0; i < versions->size(); ++i)
    if ((*versions)[i] != std::to_string(i + 1)) return refuse(kForeignSchema);
  if (static_cast<int64_t>(versions->size()) != *version) return refuse(kForeignSchema);

  TH_TRY(std::vector<std::string> objects, schema_objects(conn));
  TH_TRY(std::vector<std::string> found, without_program_indexes(std::move(objects), *version));
  TH_TRY(std::vector<std::string> expected, migrated_schema(*version));
  if (found != expected) return refuse(kForeignSchema);

  auto dangling = texts(conn, "SELECT \"table\" FROM pragma_foreign_key_check");
  if (!dangling) return refuse(kDamaged);
  if (!dangling->empty()) return refuse(kBrokenReferences);
  return *version;
}

}  // namespace

Result<BackupResult> restore_from_backup(const fs::path& db_path, const fs::path& data_dir, const std::string& source,
                                         const OnlineCopyPolicy& policy) {
  // A name with a zero byte would open a different file than the one chosen.
  if (source.find('\0') != std::string::npos) return refuse(kNotFound);

  std::string pattern = (data_dir / ".restore-XXXXXX").string();
  const int claimed = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (claimed < 0) return Err{db::error_with_context(kCopyFailed, os_reason(errno))};
  TempCopy copy{fs::path(pattern)};
  {
    const Fd out(claimed);
    TH_CHECK(copy_chosen_file(source, db_path, out));
  }
  TH_TRY(int64_t version, check_copy(copy.path(), db_path));

  // An older backup is brought forward on the copy, so a failing migration never reaches the live file.
  TH_CHECK(db::open_and_migrate(copy.path()));
  if (version != db::compiled_migrations().back().version) {
    TH_TRY(db::Connection migrated, open_untrusted(copy.path()));
    const int64_t current = db::compiled_migrations().back().version;
    TH_TRY(std::vector<std::string> objects, schema_objects(migrated));
    TH_TRY(std::vector<std::string> found, without_program_indexes(std::move(objects), current));
    TH_TRY(std::vector<std::string> expected, migrated_schema(current));
    if (found != expected) return refuse(kForeignSchema);
  }

  const int64_t moment = now_unix_seconds();
  const fs::path safety_folder = data_dir / "backups";
  std::error_code ec;
  fs::create_directories(safety_folder, ec);
  if (ec) return Err{db::error_with_context("ساخت پوشه پشتیبان ایمنی ناموفق بود", os_reason(ec))};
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

  // The restore's own history row travels with the copy: the live file changes once, whole.
  std::string message = "اطلاعات از نسخه پشتیبان بازیابی شد؛ نسخه ایمنی: " + safety_path;
  TH_CHECK(record_backup_history(copy.path(), source, moment, message));
  {
    TH_TRY(db::Connection checked, db::open_connection(copy.path()));
    TH_TRY(db::Connection live, db::open_connection(db_path));
    TH_CHECK(copy_database_online(checked.handle(), live.handle(), policy,
                                  "آماده‌سازی بازیابی ناموفق بود",
                                  "بازیابی نسخه پشتیبان ناموفق بود"));
  }
  return BackupResult{true, std::move(message), source};
}

namespace {

Result<BackupResult> restore_backup(const db::Database& database, const std::string& source) {
  if (source.find('\0') != std::string::npos) return refuse(kNotFound);
  std::error_code ec;
  const fs::file_status status = fs::status(source, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return refuse(kNotFound);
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
