/*
 * Wraps SQLite connections, statements, transactions and savepoints in objects that clean up in
 * their destructors. A connection can keep compiled statements by their text and lend each to one
 * Statement at a time, which hands it back on release. A Transaction or Savepoint holds its
 * connection until it is finished, and a destructor that still finds it undoes the work.
 * Statements must be gone before their connection closes, since closing finalizes the kept ones,
 * lent or not.
 */
#include "database/sqlite.hpp"

#include <atomic>
#include <unordered_map>

#include "database/database.hpp"

namespace tallyhub::db {

namespace {

// SQLite's advice for short connections: optimize as each one closes. It analyzes only the
// tables this connection's queries wanted statistics for and that have none or have grown
// a lot since; the limit keeps that pass short on a large file. A read-only connection or an
// open transaction skips it.
void optimize_and_close(sqlite3* handle) {
  if (sqlite3_get_autocommit(handle) != 0 && sqlite3_db_readonly(handle, "main") == 0)
    sqlite3_exec(handle, "PRAGMA analysis_limit = 400; PRAGMA optimize;", nullptr, nullptr, nullptr);
  // The v2 form accepts statements that are still unfinalized and frees the connection when the
  // last one goes.
  sqlite3_close_v2(handle);
}

}  // namespace

struct Connection::KeptStatements {
  struct Kept {
    sqlite3_stmt* stmt = nullptr;
    bool lent = false;
  };
  // Nodes never move, so a lent statement's flag stays where its Statement points.
  std::unordered_map<std::string, Kept> by_text;
};

void Connection::DropKept::operator()(KeptStatements* kept) const {
  for (auto& [text, k] : kept->by_text) sqlite3_finalize(k.stmt);
  delete kept;
}

namespace {
// The report queries number a few dozen texts; past this a text is compiled for one use.
constexpr size_t kMostKeptStatements = 64;
}  // namespace

// Kept statements go first: one left unfinalized would hold the connection open after its close. A
// second call finds nothing to do.
void Connection::close() {
  kept_.reset();
  if (handle_) optimize_and_close(std::exchange(handle_, nullptr));
}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this test a self-move would close the very handle it should keep.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    kept_ = std::move(other.kept_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::keep_statements() {
  if (!kept_) kept_.reset(new KeptStatements);
}

std::string Connection::error_text() const {
  if (!handle_) return "no database connection";
  return sqlite3_errmsg(handle_);
}

Result<void> Connection::exec(std::string_view sql) const {
  // sqlite3_exec wants a terminated string, which a view need not be.
  std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = message ? message : error_text();
    sqlite3_free(message);
    return Err{error, error_code()};
  }
  return ok();
}

// A kept text that is not lent is handed out again, and a new one is compiled and kept while fewer
// than 64 are held. Otherwise (keeping is off, the text is lent, or the store is full) it is
// compiled for one use. Nothing is evicted, so the first 64 texts stay until the connection
// closes.
Result<Statement> Connection::prepare(std::string_view sql) const {
  if (kept_) {
    auto found = kept_->by_text.find(std::string(sql));
    if (found != kept_->by_text.end() && !found->second.lent) {
      found->second.lent = true;
      return Statement(handle_, found->second.stmt, &found->second.lent);
    }
    if (found == kept_->by_text.end() && kept_->by_text.size() < kMostKeptStatements) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                             nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return last_error();
      }
      // Entered only after compiling, so a failing text takes up no place.
      auto& kept = kept_->by_text[std::string(sql)];
      kept = {stmt, true};
      return Statement(handle_, stmt, &kept.lent);
    }
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return last_error();
  }
  return Statement(handle_, stmt);
}

void Connection::rollback_if_open() const {
  // SQLite rolls back by itself on some errors, such as a full disk, and a further ROLLBACK would
  // then fail.
  if (in_transaction()) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Statement::release() {
  if (!stmt_) return;
  if (lent_) {
    // The reset ends any read still in progress, which would otherwise hold its snapshot open;
    // clearing the bindings keeps old values from the next borrower.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *std::exchange(lent_, nullptr) = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    lent_ = std::exchange(other.lent_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() { release(); }

// Binds can be chained unchecked: the first failure is held here and step reports it. Parameters
// count from 1.
Statement& Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK && !bind_error_)
    bind_error_.emplace(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end before the step.
  if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK &&
      !bind_error_)
    bind_error_.emplace(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
  return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK && !bind_error_)
    bind_error_.emplace(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
  return *this;
}

Result<bool> Statement::step() {
  // A failed bind keeps the statement from running until reset clears the error.
  if (bind_error_) return *bind_error_;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Err{sqlite3_errmsg(db_), sqlite3_extended_errcode(db_)};
}

// Rows are stepped over and dropped. Outside a transaction a write commits only when its statement
// finishes, so stopping at a first row would leave it pending.
Result<void> Statement::run() {
  while (true) {
    TH_TRY(bool row, step());
    if (!row) return ok();
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset alone keeps the bound values, and a parameter skipped in the next round would
  // silently reuse its old one.
  sqlite3_clear_bindings(stmt_);
  bind_error_.reset();
}

std::optional<int64_t> Statement::optional_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}

std::string Statement::text(int col) const {
  // The text is fetched before its length, since fetching may convert the value and change the
  // byte count. NULL gives an empty string, and embedded zero bytes are kept.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Statement::optional_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

namespace {

Err in_context(std::string_view context, const Result<void>& failed) {
  return Err{error_with_context(context, failed.error()), failed.code()};
}

}  // namespace

Result<Transaction> Transaction::begin(const Connection& conn, std::string context, TxMode mode) {
  // Immediate takes the write lock here, so waiting for another writer happens before any work;
  // deferred takes no lock until a statement needs one.
  auto r = conn.exec(mode == TxMode::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  if (!r) return in_context(context, r);
  return Transaction(&conn, std::move(context));
}

Transaction::~Transaction() {
  if (conn_) conn_->rollback_if_open();
}

Result<void> Transaction::commit() {
  std::string context = std::move(context_);
  return commit(context);
}

Result<void> Transaction::commit(std::string_view context) {
  // Emptying conn_ leaves the destructor nothing to undo, and means commit can be called only
  // once.
  const Connection* conn = std::exchange(conn_, nullptr);
  auto r = conn->exec("COMMIT");
  if (!r) {
    // A COMMIT that fails as busy leaves the transaction open. r already holds the error, which
    // the rollback would overwrite on the handle.
    conn->rollback_if_open();
    return in_context(context, r);
  }
  return ok();
}

// Requires an open transaction: outside one, SAVEPOINT would start its own and RELEASE would
// commit it.
Result<Savepoint> Savepoint::begin(const Connection& conn, std::string context) {
  // Names only need to differ between savepoints open at once on one connection.
  if (!conn.in_transaction()) return Err{error_with_context(context, "تراکنشی باز نیست"), SQLITE_MISUSE};
  static std::atomic<uint64_t> counter{0};
  std::string name = "sp" + std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
  auto r = conn.exec("SAVEPOINT " + name);
  if (!r) return in_context(context, r);
  return Savepoint(&conn, std::move(name), std::move(context));
}

Savepoint::~Savepoint() {
  if (!conn_) return;
  // ROLLBACK TO undoes the changes but leaves the savepoint in place, so RELEASE must follow; the
  // enclosing transaction stays open.
  const std::string undo = "ROLLBACK TO " + name_ + "; RELEASE " + name_;
  sqlite3_exec(conn_->handle(), undo.c_str(), nullptr, nullptr, nullptr);
}

// Released changes join the enclosing transaction and last only if that commits. Like commit, this
// can be called only once.
Result<void> Savepoint::release() {
  const Connection* conn = std::exchange(conn_, nullptr);
  auto r = conn->exec("RELEASE " + name_);
  if (!r) {
    const std::string undo = "ROLLBACK TO " + name_ + "; RELEASE " + name_;
    sqlite3_exec(conn->handle(), undo.c_str(), nullptr, nullptr, nullptr);
    return in_context(context_, r);
  }
  return ok();
}

}  // namespace tallyhub::db
