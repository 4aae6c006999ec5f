#include "database/sqlite.hpp"

#include "database/database.hpp"

namespace tallyhub::db {

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (handle_) sqlite3_close_v2(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (handle_) sqlite3_close_v2(handle_);
}

std::string Connection::error_text() const {
  if (!handle_) return "no database connection";
  return sqlite3_errmsg(handle_);
}

Result<void> Connection::exec(std::string_view sql) const {
  std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = message ? message : error_text();
    sqlite3_free(message);
    return Err{error};
  }
  return ok();
}

Result<Statement> Connection::prepare(std::string_view sql) const {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Err{error_text()};
  }
  return Statement(handle_, stmt);
}

void Connection::rollback_if_open() const {
  if (in_transaction()) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK && !bind_error_) bind_error_ = sqlite3_errmsg(db_);
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK &&
      !bind_error_)
    bind_error_ = sqlite3_errmsg(db_);
  return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK && !bind_error_) bind_error_ = sqlite3_errmsg(db_);
  return *this;
}

Result<bool> Statement::step() {
  if (bind_error_) return Err{*bind_error_};
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Err{sqlite3_errmsg(db_)};
}

Result<void> Statement::run() {
  while (true) {
    TH_TRY(bool row, step());
    if (!row) return ok();
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_error_.reset();
}

std::optional<int64_t> Statement::optional_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}

std::string Statement::text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Statement::optional_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

Result<Transaction> Transaction::begin(const Connection& conn, std::string context) {
  auto r = conn.exec("BEGIN DEFERRED");
  if (!r) return Err{error_with_context(context, r.error())};
  return Transaction(&conn, std::move(context));
}

Transaction::~Transaction() {
  if (conn_) conn_->rollback_if_open();
}

Result<void> Transaction::commit() {
  const Connection* conn = std::exchange(conn_, nullptr);
  auto r = conn->exec("COMMIT");
  if (!r) {
    conn->rollback_if_open();
    return Err{error_with_context(context_, r.error())};
  }
  return ok();
}

}  // namespace tallyhub::db
