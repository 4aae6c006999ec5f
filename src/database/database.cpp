#include "database/database.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "core/clock.hpp"
#include "database/indexes.hpp"
#include "database/wide.hpp"

namespace tallyhub::db {
namespace {

std::string step_of(std::string_view before, int64_t version, std::string_view after) {
  std::string s(before);
  s += std::to_string(version);
  s += after;
  return s;
}

std::string with_version(std::string_view before, int64_t version, std::string_view after, std::string_view error) {
  return error_with_context(step_of(before, version, after), error);
}

}  // namespace

namespace {

// The engine's texts that a venue meets, each with what it means for the operator. Matched by
// a part of the text, since SQLite adds details to some ("UNIQUE constraint failed: …").
struct EngineText {
  std::string_view english;
  std::string_view persian;
  // The Persian says all the operator can act on: the engine's words go to standard error only.
  bool complete = false;
};
constexpr EngineText kEngineTexts[] = {
    {"database or disk is full", "فضای دیسک پر است", true},
    {"attempt to write a readonly database", "پوشه یا فایل داده\u200cها فقط\u200cخواندنی است"},
    {"unable to open database file",
     "فایل پایگاه داده باز نشد؛ پوشه داده\u200cها وجود ندارد، فقط\u200cخواندنی است یا اجازه دسترسی به آن داده نشده است"},
    {"is locked", "برنامه دیگری پایگاه داده را در دست دارد؛ کمی بعد دوباره تلاش کنید"},
    {"file is not a database", "این فایل پایگاه داده برنامه نیست"},
    {"database disk image is malformed", "فایل پایگاه داده آسیب دیده است"},
    {"disk I/O error", "خطای خواندن یا نوشتن دیسک"},
    {"integer overflow", "رقمی از حد مجاز بزرگ\u200cتر شد"},
    {"out of memory", "حافظه رایانه کافی نیست"},
    {"string or blob too big", "داده از حد مجاز بزرگ\u200cتر است"},
    {"access permission denied", "اجازه دسترسی داده نشده است"},
    {"interrupted", "کار پایگاه داده نیمه\u200cکاره قطع شد"},
    {"constraint failed", "داده با قواعد پایگاه داده سازگار نیست"},
    {"no such table", "ساختار پایگاه داده ناقص یا آسیب\u200cدیده است"},
    {"no such column", "ساختار پایگاه داده ناقص یا آسیب\u200cدیده است"},
    // The system's own texts of a failed file operation, where one reaches this far.
    {"No space left on device", "فضای دیسک پر است", true},
    {"Disk quota exceeded", "فضای دیسک پر است", true},
    {"Read-only file system", "دیسک فقط\u200cخواندنی است"},
    {"Input/output error", "خطای خواندن یا نوشتن دیسک"},
    {"Permission denied", "اجازه دسترسی داده نشده است"},
    {"Operation not permitted", "اجازه دسترسی داده نشده است"},
    {"No such file or directory", "فایل یا پوشه وجود ندارد"},
    {"Not a directory", "بخشی از مسیر پوشه نیست"},
    {"File too large", "فایل از حد مجاز بزرگ\u200cتر است"},
};

// A text of our own is a Persian sentence: it begins with a letter of the Arabic script (U+0600
// to U+06FF, lead bytes 0xD8 to 0xDB in UTF-8) or with a Persian quotation mark. The engine's and
// the system's texts begin in English, even when a Persian folder name stands inside them.
bool is_persian(std::string_view text) {
  if (text.empty()) return false;
  const auto first = static_cast<unsigned char>(text[0]);
  return (first >= 0xD8 && first <= 0xDB) || text.starts_with("«");
}

}  // namespace

void log_engine_text(std::string_view context, std::string_view engine_text) {
  std::fprintf(stderr, "tallyhub: %.*s: %.*s\n", static_cast<int>(context.size()), context.data(),
               static_cast<int>(engine_text.size()), engine_text.data());
}

std::string engine_reason(std::string_view error) {
  if (is_persian(error)) return std::string(error);
  std::string_view reason = "خطای پایگاه داده";
  for (const EngineText& known : kEngineTexts) {
    if (error.find(known.english) != std::string_view::npos) {
      if (known.complete) {
        log_engine_text(known.persian, error);
        return std::string(known.persian);
      }
      reason = known.persian;
      break;
    }
  }
  std::string s(reason);
  if (!error.empty()) {
    // The engine's own words stay for support, after the reason and apart from it, isolated
    // left to right so the Persian sentence around them does not reorder them.
    s += " (\u2066";
    s += error;
    s += "\u2069)";
  }
  return s;
}

size_t longest_database_path() {
  constexpr size_t kJournalSuffix = std::string_view("-journal").size();
  const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  const auto limit = static_cast<size_t>(vfs && vfs->mxPathname > 0 ? vfs->mxPathname : 512);
  return limit - kJournalSuffix;
}

namespace {
size_t full_path_length(const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  size_t length = ec ? file.string().size() : absolute.string().size();
  // The engine resolves links in the folders on the way, which may make the path longer.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(file, ec);
  if (!ec) length = std::max(length, resolved.string().size());
  return length;
}
}  // namespace

bool past_database_path_limit(const std::filesystem::path& file) {
  return full_path_length(file) > longest_database_path();
}

std::string path_too_long_reason(std::string_view what, size_t length, size_t limit) {
  std::string s(what);
  s += " بیش از حد بلند است: ";
  s += std::to_string(length);
  s += " بایت، در حالی که پایگاه داده مسیری تا ";
  s += std::to_string(limit);
  s += " بایت را می\u200cپذیرد؛ مسیر کوتاه\u200cتری انتخاب کنید";
  return s;
}

std::string error_with_context(std::string_view context, std::string_view error) {
  std::string s(context);
  s += ": ";
  s += engine_reason(error);
  return s;
}

Result<uint64_t> require_non_negative(int64_t value, std::string_view label) {
  if (value < 0) return Err{std::string(label) + " نمی\u200cتواند منفی باشد"};
  return static_cast<uint64_t>(value);
}

std::string migration_commit_error(int64_t version, std::string_view error) {
  return with_version("ذخیره مهاجرت ", version, " ناموفق بود", error);
}

namespace {
std::atomic<int> g_busy_timeout_ms{kBusyTimeoutMs};
}  // namespace

void set_busy_timeout_ms(int ms) { g_busy_timeout_ms.store(ms, std::memory_order_relaxed); }

namespace {
// A file the engine cannot open for the length of its path is no missing or read-only folder.
std::string open_failure(const std::filesystem::path& path, const std::string& error) {
  constexpr std::string_view kOpenFailed = "باز کردن پایگاه داده ناموفق بود";
  if (!past_database_path_limit(path)) return error_with_context(kOpenFailed, error);
  log_engine_text(kOpenFailed, error);
  std::string s(kOpenFailed);
  s += ": ";
  s += path_too_long_reason("مسیر فایل پایگاه داده", full_path_length(path));
  return s;
}
}  // namespace

Result<Connection> open_connection(const std::filesystem::path& path) {
  sqlite3* handle = nullptr;
  const std::string file = path.string();
  const int rc = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection conn(handle);
  if (rc != SQLITE_OK) return Err{open_failure(path, handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc))};
  auto settings = conn.exec(
      "PRAGMA foreign_keys = ON;"
      "PRAGMA busy_timeout = " +
      std::to_string(g_busy_timeout_ms.load(std::memory_order_relaxed)) +
      ";"
      "PRAGMA synchronous = NORMAL;"
      "PRAGMA cache_size = -32000;"
      "PRAGMA temp_store = MEMORY;");
  if (!settings) return Err{error_with_context("پیکربندی پایگاه داده ناموفق بود", settings.error())};
  if (register_wide_sum(handle) != SQLITE_OK)
    return Err{error_with_context("پیکربندی پایگاه داده ناموفق بود", conn.error_text())};
  return conn;
}

Result<Connection> open_read_only(const std::filesystem::path& path) {
  sqlite3* handle = nullptr;
  const std::string file = path.string();
  const int rc = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  Connection conn(handle);
  if (rc != SQLITE_OK) return Err{open_failure(path, handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc))};
  auto settings =
      conn.exec("PRAGMA busy_timeout = " + std::to_string(g_busy_timeout_ms.load(std::memory_order_relaxed)) +
                ";"
                "PRAGMA cache_size = -32000;"
                "PRAGMA temp_store = MEMORY;");
  if (!settings) return Err{error_with_context("پیکربندی پایگاه داده ناموفق بود", settings.error())};
  if (register_wide_sum(handle) != SQLITE_OK)
    return Err{error_with_context("پیکربندی پایگاه داده ناموفق بود", conn.error_text())};
  return conn;
}

namespace {

// The thread's kept read connection. It is known by the file's identity, not only its name: a
// file removed and made anew under the same name is opened afresh.
struct KeptReader {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  Connection conn;
  bool in_use = false;
};
thread_local KeptReader t_reader;
constexpr int kKeptCacheBytes = 4 << 20;

}  // namespace

ReadSnapshot::ReadSnapshot(ReadSnapshot&& other) noexcept
    : kept_(std::exchange(other.kept_, nullptr)), own_(std::move(other.own_)) {}

ReadSnapshot::~ReadSnapshot() {
  if (!kept_) return;
  if (!kept_->exec("ROLLBACK").ok()) *kept_ = Connection();
  // A small report's pages stay cached for the next one (a write elsewhere drops them anyway);
  // a large report's cache is given back, so a kept connection does not hold megabytes between
  // reports.
  int used = 0;
  int highest = 0;
  if (kept_->handle() &&
      sqlite3_db_status(kept_->handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) == SQLITE_OK &&
      used > kKeptCacheBytes)
    sqlite3_db_release_memory(kept_->handle());
  t_reader.in_use = false;
}

Result<ReadSnapshot> read_snapshot(const std::filesystem::path& path) {
  const std::string file = path.string();
  struct stat st {};
  // A snapshot inside another on the same thread, or a file that cannot be looked at (the open
  // then says why), takes a connection of its own.
  if (t_reader.in_use || ::stat(file.c_str(), &st) != 0) {
    TH_TRY(Connection own, open_read_only(path));
    if (auto begun = own.exec("BEGIN DEFERRED"); !begun)
      return Err{error_with_context("پیکربندی پایگاه داده ناموفق بود", begun.error())};
    return ReadSnapshot(nullptr, std::move(own));
  }
  if (!t_reader.conn.handle() || t_reader.path != file || t_reader.device != st.st_dev || t_reader.inode != st.st_ino) {
    t_reader.conn = Connection();
    TH_TRY(t_reader.conn, open_read_only(path));
    t_reader.conn.keep_statements();
    t_reader.path = file;
    t_reader.device = st.st_dev;
    t_reader.inode = st.st_ino;
  }
  if (auto begun = t_reader.conn.exec("BEGIN DEFERRED"); !begun) {
    t_reader.conn = Connection();
    return Err{error_with_context("پیکربندی پایگاه داده ناموفق بود", begun.error())};
  }
  t_reader.in_use = true;
  return ReadSnapshot(&t_reader.conn, Connection());
}

namespace {

// The connection the data's version is read on. Every command commits on a connection of its
// own, so each commit is another connection's and moves this one's data_version. A new file
// under the name (a restore) gets a new connection, and a new epoch: the new connection's
// counter starts again.
struct VersionProbe {
  std::mutex mutex;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  Connection conn;
  int64_t epoch = 0;
};

}  // namespace

Result<std::string> data_version(const std::filesystem::path& path) {
  static VersionProbe probe;
  constexpr std::string_view kFailed = "خواندن نسخه داده\u200cها ناموفق بود";
  const std::lock_guard lock(probe.mutex);
  const std::string file = path.string();
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return Err{std::string(kFailed)};
  if (!probe.conn.handle() || probe.path != file || probe.device != st.st_dev || probe.inode != st.st_ino) {
    probe.conn = Connection();
    TH_TRY(probe.conn, open_read_only(path));
    probe.path = file;
    probe.device = st.st_dev;
    probe.inode = st.st_ino;
    ++probe.epoch;
  }
  auto version = probe.conn.prepare("PRAGMA data_version");
  if (!version) return Err{error_with_context(kFailed, version.error())};
  auto row = version->step();
  if (!row || !*row) {
    // The next call opens the file again.
    probe.conn = Connection();
    return Err{row ? std::string(kFailed) : error_with_context(kFailed, row.error())};
  }
  return std::to_string(probe.epoch) + "." + std::to_string(version->int64(0));
}

Result<void> enable_wal(const Connection& conn) {
  auto st = conn.prepare("PRAGMA journal_mode = WAL");
  if (!st) return Err{error_with_context("پیکربندی پایگاه داده ناموفق بود", st.error())};
  auto r = st->run();
  if (!r) return Err{error_with_context("پیکربندی پایگاه داده ناموفق بود", r.error())};
  return ok();
}

Result<void> run_migrations(const Connection& conn, const std::vector<Migration>& migrations) {
  auto created = conn.exec(
      "CREATE TABLE IF NOT EXISTS schema_migrations ("
      "version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)");
  if (!created) return Err{error_with_context("آماده\u200cسازی مهاجرت\u200cها ناموفق بود", created.error())};

  auto applied = [&](int64_t version) -> Result<bool> {
    auto st = conn.prepare("SELECT EXISTS(SELECT 1 FROM schema_migrations WHERE version = ?1)");
    if (!st) return Err{error_with_context("بررسی نسخه پایگاه داده ناموفق بود", st.error()), st.code()};
    st->bind(1, version);
    auto row = st->step();
    if (!row) return Err{error_with_context("بررسی نسخه پایگاه داده ناموفق بود", row.error()), row.code()};
    return *row && st->int64(0) != 0;
  };
  for (const Migration& m : migrations) {
    TH_TRY(const bool done, applied(m.version));
    if (done) continue;
    // Checked again inside the write transaction, so two processes starting at once never both
    // apply one migration.
    TH_TRY(Transaction tx, Transaction::begin(conn, "شروع مهاجرت ناموفق بود"));
    TH_TRY(const bool done_meanwhile, applied(m.version));
    if (done_meanwhile) continue;

    auto script = conn.exec(m.sql);
    if (!script) return Err{with_version("اجرای مهاجرت ", m.version, " ناموفق بود", script.error()), script.code()};
    Result<void> recorded = ok();
    {
      auto st = conn.prepare("INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)");
      if (!st) {
        recorded = std::move(st).failure();
      } else {
        st->bind_all(m.version, now_unix_seconds());
        recorded = st->run();
      }
    }
    if (!recorded) return Err{with_version("ثبت مهاجرت ", m.version, " ناموفق بود", recorded.error()), recorded.code()};
    TH_CHECK(tx.commit(step_of("ذخیره مهاجرت ", m.version, " ناموفق بود")));
  }
  return ok();
}

Result<void> insert_default_settings(const Connection& conn) {
  constexpr std::string_view kFailed = "درج داده\u200cهای پیش\u200cفرض ناموفق بود";
  // Looked at first: the rows are there at every start but the first, and an insert, even one
  // that is ignored, waits for the write lock another program (a backup, the command-line tool)
  // may hold, and fails a start or a read that needs no write at all.
  {
    auto st = conn.prepare("SELECT count(*) FROM club_settings WHERE key IN ('club_name', 'backup_destination')");
    if (!st) return Err{error_with_context(kFailed, st.error()), st.code()};
    auto row = st->step();
    if (!row) return Err{error_with_context(kFailed, row.error()), row.code()};
    if (*row && st->int64(0) == 2) return ok();
  }
  auto r = conn.exec(
      "INSERT OR IGNORE INTO club_settings (key, value) VALUES ('club_name', 'تالی هاب');"
      "INSERT OR IGNORE INTO club_settings (key, value) VALUES ('backup_destination', '');");
  if (!r) return Err{error_with_context(kFailed, r.error()), r.code()};
  return ok();
}

Result<void> open_and_migrate(const std::filesystem::path& path) {
  TH_TRY(Connection conn, open_connection(path));
  TH_CHECK(run_migrations(conn));
  return create_program_indexes(conn);
}

namespace {

// The tables the migrations create; schema_migrations is the runner's own.
constexpr std::string_view kProgramTables[] = {
    "backup_history",
    "club_settings",
    "customer_levels",
    "customers",
    "expenses",
    "payments",
    "product_categories",
    "products",
    "services",
    "session_items",
    "session_segments",
    "sessions",
    "station_types",
    "stations",
    "stock_movements",
    "tariff_modes",
    "wallet_transactions",
};

bool is_program_table(std::string_view name) {
  return std::find(std::begin(kProgramTables), std::end(kProgramTables), name) != std::end(kProgramTables);
}

}  // namespace

Result<void> require_own_database(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return ok();
  // Read-only: not even the statistics pass of a closing connection may write to another program's file.
  TH_TRY(Connection conn, open_read_only(path));
  auto st =
      conn.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
  if (!st) return Err{error_with_context("خواندن پایگاه داده ناموفق بود", st.error())};
  bool runner = false;
  bool ours = false;
  bool other = false;
  bool beyond_first = false;  // a table of ours past the two an old file may hold without the runner
  while (true) {
    auto row = st->step();
    if (!row) return Err{error_with_context("خواندن پایگاه داده ناموفق بود", row.error())};
    if (!*row) break;
    const std::string name = st->text(0);
    if (name == "schema_migrations") {
      runner = true;
    } else if (is_program_table(name)) {
      ours = true;
      beyond_first = beyond_first || (name != "club_settings" && name != "backup_history");
    } else {
      other = true;
    }
  }
  // An empty file is a new one; a file of the first migration's two tables alone predates the
  // runner's own table, which the first migration still takes over.
  const bool foreign = runner ? (other && !ours) : (other || beyond_first);
  if (foreign) return Err{foreign_database_text(path)};
  return ok();
}

std::string foreign_database_text(const std::filesystem::path& path) {
  return "فایل «" + path.string() +
         "» پایگاه داده برنامه دیگری است و چیزی در آن نوشته نشد؛ آن را از پوشه داده\u200cهای برنامه جابه\u200cجا "
         "کنید";
}

Result<void> prepare_database(const std::filesystem::path& path) {
  TH_CHECK(require_own_database(path));
  TH_TRY(Connection conn, open_connection(path));
  TH_CHECK(enable_wal(conn));
  TH_CHECK(run_migrations(conn));
  TH_CHECK(create_program_indexes(conn));
  return insert_default_settings(conn);
}

}  // namespace tallyhub::db
