// The data layer under a second writer: write transactions wait for the lock instead of failing
// after a read, savepoints undo only their own writes, and failures keep SQLite's code.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "commands/router.hpp"
#include "database/query.hpp"
#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

int64_t add_customer(const db::Connection& conn, int64_t code) {
  EXPECT_TRUE(
      db::execute(conn, "INSERT INTO customers (code, first_name, created_at) VALUES (?1, 'Sara', 0)", code).ok());
  return conn.last_insert_rowid();
}

// A router of its own, as the command-line tool or a second program would have.
commands::Response call_on(commands::Router& router, const std::string& name, const json& args) {
  std::promise<commands::Response> answered;
  auto reply = answered.get_future();
  EXPECT_TRUE(
      router.invoke_handler({name, args.dump(), [&](commands::Response r) { answered.set_value(std::move(r)); }}));
  return reply.get();
}

json charge(int64_t customer_id, int64_t amount) {
  return {{"customerId", customer_id}, {"amount", amount}, {"giftAmount", 0}, {"method", "cash"}, {"note", ""}};
}

// The backup and restore tasks write through a connection of their own (the history row, the
// copied pages). A command that reads before it writes, started while such a write is open, must
// wait for it: begun deferred, its snapshot would be stale once the task commits and its write
// would fail at once with "database is locked".
TEST(Transactions, ACommandBesideAnOpenTaskWriteWaitsAndSucceeds) {
  CommandHarness h;
  const int64_t customer = add_customer(h.connect(), 100);
  auto task = h.connect();
  ASSERT_TRUE(task.exec("BEGIN IMMEDIATE").ok());
  ASSERT_TRUE(task.exec("INSERT INTO backup_history (destination, created_at, success, message) "
                        "VALUES ('/backups/x.db', 0, 1, 'made')")
                  .ok());

  auto charged = std::async(std::launch::async, [&] { return h.raw("charge_wallet", charge(customer, 500).dump()); });
  EXPECT_EQ(charged.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the command waits for the task's lock";
  ASSERT_TRUE(task.exec("COMMIT").ok());

  const commands::Response r = charged.get();
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "500");
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM backup_history"), 1);
}

TEST(Transactions, WritersOnSeparateConnectionsNeverFailWithLocked) {
  TempDataDir dir;
  const db::Database database = dir.database();
  const int64_t customer = add_customer(dir.connect(), 100);
  constexpr int kWriters = 4;
  constexpr int kChargesEach = 25;
  std::vector<std::future<std::vector<std::string>>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::async(std::launch::async, [&, w] {
      commands::NullHost host;
      commands::Router router(host);
      router.set_database(database);
      std::vector<std::string> failures;
      for (int i = 0; i < kChargesEach; ++i) {
        const commands::Response r = call_on(router, "charge_wallet", charge(customer, w + 1));
        if (!r.ok) failures.push_back(r.text);
      }
      return failures;
    }));
  }
  for (auto& w : writers) EXPECT_EQ(w.get(), std::vector<std::string>{});
  // 25 × (1 + 2 + 3 + 4)
  auto conn = dir.connect();
  EXPECT_EQ(db::query_int(conn, "SELECT SUM(amount) FROM wallet_transactions").value(), 250);
}

TEST(Transactions, ASavepointUndoesOnlyItsOwnWrites) {
  TempDataDir dir;
  auto conn = dir.connect();
  auto tx = db::Transaction::begin(conn, "ذخیره ناموفق بود");
  ASSERT_TRUE(tx.ok()) << tx.error();
  add_customer(conn, 100);
  {
    auto sp = db::Savepoint::begin(conn, "گام ناموفق بود");
    ASSERT_TRUE(sp.ok()) << sp.error();
    add_customer(conn, 101);
  }
  {
    auto sp = db::Savepoint::begin(conn, "گام ناموفق بود");
    ASSERT_TRUE(sp.ok()) << sp.error();
    add_customer(conn, 102);
    ASSERT_TRUE(sp->release().ok());
  }
  ASSERT_TRUE(tx->commit().ok());
  std::vector<int64_t> codes =
      db::query_rows(conn, "x", "SELECT code FROM customers ORDER BY code", [](const db::Row& r) {
        return r.int64(0);
      }).value();
  EXPECT_EQ(codes, (std::vector<int64_t>{100, 102}));

  auto outside = db::Savepoint::begin(conn, "گام ناموفق بود");
  ASSERT_FALSE(outside.ok()) << "a savepoint alone would begin a deferred transaction";
  EXPECT_EQ(outside.code(), SQLITE_MISUSE);
}

TEST(Transactions, FailuresKeepTheExtendedCodeUnderTheirSentence) {
  TempDataDir dir;
  auto conn = dir.connect();
  auto refused = db::with_context(
      db::execute(conn, "INSERT INTO payments (session_id, method, amount, created_at) VALUES (999, 'cash', 5, 0)"),
      "ثبت پرداخت ناموفق بود");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.code(), SQLITE_CONSTRAINT_FOREIGNKEY);
  EXPECT_EQ(refused.error(),
            "ثبت پرداخت ناموفق بود: داده با قواعد پایگاه داده سازگار نیست (\u2066FOREIGN KEY constraint failed\u2069)");

  // A deferred foreign key fails at COMMIT, reported under the sentence the caller names.
  ASSERT_TRUE(conn.exec("PRAGMA defer_foreign_keys = ON").ok());
  auto tx = db::Transaction::begin(conn, "شروع ناموفق بود");
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(
      conn.exec("INSERT INTO payments (session_id, method, amount, created_at) VALUES (999, 'cash', 5, 0)").ok());
  auto committed = tx->commit("ذخیره ناموفق بود");
  ASSERT_FALSE(committed.ok());
  EXPECT_EQ(committed.code(), SQLITE_CONSTRAINT_FOREIGNKEY);
  EXPECT_EQ(committed.error(),
            "ذخیره ناموفق بود: داده با قواعد پایگاه داده سازگار نیست (\u2066FOREIGN KEY constraint failed\u2069)");
  EXPECT_FALSE(conn.in_transaction());

  // The busy answer of a second writer keeps its code too.
  auto holder = dir.connect();
  ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE").ok());
  sqlite3_busy_timeout(conn.handle(), 0);
  auto busy = db::Transaction::begin(conn, "شروع ناموفق بود");
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.code(), SQLITE_BUSY);
}

// A value stored in a column of another kind (an overflowing product becomes a real number) is
// refused by every read, never taken as a wrong figure.
TEST(RowReader, AStorageClassMismatchFailsTheRead) {
  TempDataDir dir;
  auto conn = dir.connect();
  struct Case {
    const char* sql;
    const char* error;
  };
  const Case cases[] = {
      {"SELECT 9223372036854775807 * 2, 'x'", "خواندن ناموفق بود: ستون 1 عدد صحیح نیست"},
      {"SELECT 1, 2", "خواندن ناموفق بود: ستون 2 متن نیست"},
      {"SELECT NULL, 'x'", "خواندن ناموفق بود: ستون 1 عدد صحیح نیست"},
  };
  for (const Case& c : cases) {
    auto map = [](const db::Row& r) { return std::pair{r.int64(0), r.text(1)}; };
    auto rows = db::query_rows(conn, "خواندن ناموفق بود", c.sql, map);
    ASSERT_FALSE(rows.ok()) << c.sql;
    EXPECT_EQ(rows.error(), c.error);
    auto row = db::query_row(conn, "خواندن ناموفق بود", c.sql, map);
    ASSERT_FALSE(row.ok()) << c.sql;
    EXPECT_EQ(row.error(), c.error);
  }
  EXPECT_EQ(db::query_int(conn, "SELECT 1.5").error(), "ستون 1 عدد صحیح نیست");
  auto fits = db::query_row(conn, "x", "SELECT NULL, 'x'", [](const db::Row& r) {
    return std::pair{r.optional_int64(0), r.optional_text(1)};
  });
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(**fits, (std::pair{std::optional<int64_t>{}, std::optional<std::string>{"x"}}));
}

}  // namespace
}  // namespace tallyhub::testing

namespace tallyhub::testing {
namespace {

int64_t count_in(const db::ReadSnapshot& snapshot) {
  auto n = db::query_int(snapshot.conn(), "SELECT COUNT(*) FROM customers");
  EXPECT_TRUE(n.ok());
  return n && *n ? **n : -1;
}

// A report's snapshot holds one state of the file for all its statements; the thread's kept
// connection behind it still sees every later write, a snapshot inside another works, and a file
// made anew under the same name is read anew.
TEST(ReadSnapshots, OneStateEachAndAlwaysTheCurrentFile) {
  TempDataDir dir;
  const db::Database database = dir.database();
  auto writer = dir.connect();
  add_customer(writer, 1);
  {
    auto first = db::read_snapshot(database.db_path);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(count_in(*first), 1);
    add_customer(writer, 2);
    EXPECT_EQ(count_in(*first), 1) << "a snapshot does not move";
    auto inner = db::read_snapshot(database.db_path);
    ASSERT_TRUE(inner.ok()) << inner.error();
    EXPECT_EQ(count_in(*inner), 2);
  }
  add_customer(writer, 3);
  {
    auto next = db::read_snapshot(database.db_path);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(count_in(*next), 3);
  }

  writer = db::Connection();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(database.db_path.string() + suffix);
  ASSERT_TRUE(db::prepare_database(database.db_path).ok());
  {
    auto remade = db::read_snapshot(database.db_path);
    ASSERT_TRUE(remade.ok()) << remade.error();
    EXPECT_EQ(count_in(*remade), 0);
  }
  std::filesystem::remove(database.db_path);
  EXPECT_FALSE(db::read_snapshot(database.db_path).ok());
}

}  // namespace
}  // namespace tallyhub::testing

namespace tallyhub::testing {
namespace {

// A kept statement comes back for its text reset and unbound, a second use of one text while the
// first is still out compiles its own, and a schema change elsewhere does not break it.
TEST(KeptStatements, LentOutFreshEachTime) {
  TempDataDir dir;
  auto writer = dir.connect();
  for (int64_t code : {1, 2, 3}) add_customer(writer, code);
  auto conn = dir.connect();
  conn.keep_statements();
  const std::string sql = "SELECT COUNT(*) FROM customers WHERE ?1 IS NULL OR code = ?1";
  const auto count = [&](std::optional<int64_t> code) {
    auto st = conn.prepare(sql);
    EXPECT_TRUE(st.ok());
    if (code) st->bind(1, *code);
    auto row = st->step();
    EXPECT_TRUE(row.ok() && *row);
    return st->int64(0);
  };
  EXPECT_EQ(count(2), 1);
  EXPECT_EQ(count(std::nullopt), 3) << "the earlier binding is gone";
  {
    auto outer = conn.prepare(sql);
    ASSERT_TRUE(outer.ok());
    outer->bind(1, 3);
    ASSERT_TRUE(outer->step().ok());
    EXPECT_EQ(count(1), 1) << "a second use while the first is out";
    EXPECT_EQ(outer->int64(0), 1);
  }
  ASSERT_TRUE(writer.exec("CREATE INDEX customers_first_name_test_idx ON customers (first_name)").ok());
  add_customer(writer, 4);
  EXPECT_EQ(count(std::nullopt), 4);
}

}  // namespace
}  // namespace tallyhub::testing
