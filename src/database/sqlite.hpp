#pragma once
// A thin RAII layer over SQLite: one Connection per command, statements with ?N binding,
// a Transaction that rolls back unless committed and a Savepoint inside one. Failures keep the
// library's extended result code in their Err (see Result::code).
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace tallyhub::db {

class Statement;

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* handle) : handle_(handle) {}
  Connection(Connection&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), kept_(std::move(other.kept_)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const { return handle_; }
  // The library's text and extended result code for the last failure on this connection.
  std::string error_text() const;
  int error_code() const { return handle_ ? sqlite3_extended_errcode(handle_) : SQLITE_MISUSE; }
  // The last failure as an Err: its text and its extended code.
  Err last_error() const { return Err{error_text(), error_code()}; }

  // Runs a batch of statements; the error is SQLite's own text.
  Result<void> exec(std::string_view sql) const;
  Result<Statement> prepare(std::string_view sql) const;
  bool in_transaction() const { return handle_ && sqlite3_get_autocommit(handle_) == 0; }
  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(handle_); }
  int64_t changes() const { return sqlite3_changes64(handle_); }
  // Executes ROLLBACK when a transaction is still open, ignoring its failure.
  void rollback_if_open() const;
  // From now on prepare() keeps each statement it compiles and lends it out again for the same
  // text, for a connection that lives across many calls (preparing a report's query can cost
  // more than running it on a small period).
  void keep_statements();

  struct KeptStatements;
  struct DropKept {
    void operator()(KeptStatements* kept) const;
  };

 private:
  void close();

  sqlite3* handle_ = nullptr;
  std::unique_ptr<KeptStatements, DropKept> kept_;
};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  // A kept statement lent out: given back (reset, bindings cleared) instead of finalized.
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool* lent) : db_(db), stmt_(stmt), lent_(lent) {}
  Statement(Statement&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)),
        stmt_(std::exchange(other.stmt_, nullptr)),
        lent_(std::exchange(other.lent_, nullptr)),
        bind_error_(std::move(other.bind_error_)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as ?1, ?2 … in the SQL.
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::nullopt_t);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    if (value) return bind(index, *value);
    return bind(index, std::nullopt);
  }
  // Binds all values as ?1, ?2, … in order.
  template <class... Ts>
  Statement& bind_all(const Ts&... values) {
    int i = 0;
    (bind(++i, values), ...);
    return *this;
  }

  // true when a row is ready, false when done; a failure (also of an earlier bind) is SQLite's text.
  Result<bool> step();
  // Steps to completion, discarding rows.
  Result<void> run();
  void reset();

  int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::optional<int64_t> optional_int64(int col) const;
  std::string text(int col) const;
  std::optional<std::string> optional_text(int col) const;
  int column_type(int col) const { return sqlite3_column_type(stmt_, col); }
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  void release();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool* lent_ = nullptr;
  std::optional<Err> bind_error_;
};

// How a transaction takes the database. A write transaction begins `immediate`: it takes the
// write lock at once and waits within the busy time-out while another writer (the backup or
// restore task, the command-line tool) holds it. A deferred transaction that reads first and
// writes later fails at once with "database is locked" instead, because its snapshot is stale.
// `deferred` is only for transactions that never write.
enum class TxMode { immediate, deferred };

// A transaction rolled back on destruction unless committed. Failures carry
// `error_with_context(context, sqlite text)` and SQLite's extended code.
class Transaction {
 public:
  static Result<Transaction> begin(const Connection& conn, std::string context, TxMode mode = TxMode::immediate);
  Transaction(Transaction&& other) noexcept
      : conn_(std::exchange(other.conn_, nullptr)), context_(std::move(other.context_)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();
  // Commits; a failure rolls back and is reported under the begin sentence, or under
  // `context` where the command names its own.
  Result<void> commit();
  Result<void> commit(std::string_view context);

 private:
  Transaction(const Connection* conn, std::string context) : conn_(conn), context_(std::move(context)) {}
  const Connection* conn_;
  std::string context_;
};

// A savepoint inside an open Transaction: released by `release`, otherwise rolled back to and
// released on destruction, so a failed step undoes only its own writes. Outside a transaction
// it is refused (it would begin a deferred one).
class Savepoint {
 public:
  static Result<Savepoint> begin(const Connection& conn, std::string context);
  Savepoint(Savepoint&& other) noexcept
      : conn_(std::exchange(other.conn_, nullptr)),
        name_(std::move(other.name_)),
        context_(std::move(other.context_)) {}
  Savepoint& operator=(Savepoint&&) = delete;
  Savepoint(const Savepoint&) = delete;
  ~Savepoint();
  Result<void> release();

 private:
  Savepoint(const Connection* conn, std::string name, std::string context)
      : conn_(conn), name_(std::move(name)), context_(std::move(context)) {}
  const Connection* conn_;
  std::string name_;
  std::string context_;
};

// Declared with the other shared helpers in database.hpp.
std::string error_with_context(std::string_view context, std::string_view error);

// "context: error" for a failed step, keeping its code; a success passes through.
template <class T>
Result<T> with_context(Result<T> r, std::string_view context) {
  if (r) return r;
  const int code = r.code();
  return Err{error_with_context(context, r.error()), code};
}

}  // namespace tallyhub::db
