/*
 * Runs the reset_database command against a database with at least one row in each table it must
 * empty. The fixture fills the tables, then counts rows into two lists: tables that must survive
 * and tables that must end up empty. The success test compares the first list after a reset. The
 * two failure tests plant triggers that break the reset midway or at commit, then compare the
 * second list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

// The fixture's batch puts a row in each of these, because a table that was already empty would
// pass the check untouched.
const std::vector<std::string> kEmptied = {"payments", "session_items",       "session_segments",
                                           "sessions", "wallet_transactions", "stock_movements",
                                           "expenses", "backup_history"};

class ResetTest : public ::testing::Test {
 protected:
  // The settings calls and the batch must come before the counting loops, so that the counts
  // include the rows they write.
  ResetTest() {
    h.call("set_club_name", {{"name", "Arena"}});
    h.call("set_backup_destination", {{"destination", "/srv/b"}});
    // Product 901 is inactive with a stock of -2, so a reset that handled only active products or
    // positive stock would leave a nonzero row behind.
    ASSERT_OK(h.connect().exec(
        "INSERT INTO customers (id, code, first_name, created_at) VALUES (900, 900, 'Sara', 1);"
        "INSERT INTO products (id, code, name, sale_price, stock, created_at) VALUES (900, 900, 'Cola', 30, 7, 1);"
        "INSERT INTO products (id, code, name, sale_price, stock, active, created_at) VALUES (901, 901, 'Old', 9, -2, "
        "0, 1);"
        "INSERT INTO sessions (id, station_id, customer_id, status, started_at, created_at) VALUES (900, 1, 900, "
        "'running', 1, 1);"
        "INSERT INTO session_segments (session_id, station_id, station_name, mode_name, hourly_price, "
        "  special_hourly_price, special_enabled, special_start_minute, special_end_minute, started_at) "
        "  VALUES (900, 1, 'PS5 1', 'one', 80000, 80000, 0, 0, 0, 1);"
        "INSERT INTO session_items (session_id, kind, product_id, name, unit_price, quantity, created_at) "
        "  VALUES (900, 'product', 900, 'Cola', 30, 1, 1);"
        "INSERT INTO payments (session_id, method, amount, created_at) VALUES (900, 'cash', 30, 1);"
        "INSERT INTO wallet_transactions (customer_id, amount, kind, method, created_at) VALUES (900, 500, 'charge', "
        "'cash', 1);"
        "INSERT INTO stock_movements (product_id, quantity, kind, created_at) VALUES (900, 7, 'purchase', 1);"
        "INSERT INTO expenses (title, amount, spent_at, created_at) VALUES ('rent', 5, 1, 1);"
        "INSERT INTO backup_history (destination, created_at, success, message) VALUES ('d', 1, 1, 'm');"));
    h.call("set_settings_password", {{"newPassword", "123456"}});
    for (const char* table : {"stations", "station_types", "tariff_modes", "customers", "customer_levels", "services",
                              "product_categories", "products", "club_settings"})
      kept.emplace_back(table, rows(table));
    for (const auto& table : kEmptied) filled.emplace_back(table, rows(table));
  }
  // ASSERT_TRUE needs a function returning void, which a constructor is not. A failure returns
  // from this wrapper alone and the caller carries on.
  static void ASSERT_OK(const Result<void>& r) { ASSERT_TRUE(r.ok()) << r.error(); }
  int64_t rows(const std::string& table) { return h.scalar("SELECT COUNT(*) FROM " + table); }

  CommandHarness h;
  std::vector<std::pair<std::string, int64_t>> kept, filled;
  // Stock is checked apart from the row counts, since zeroing it is an update that no count would
  // show.
  void expect_untouched() {
    for (const auto& [table, count] : filled) EXPECT_EQ(rows(table), count) << table;
    EXPECT_EQ(h.scalar("SELECT stock FROM products WHERE id = 900"), 7);
  }
};

TEST_F(ResetTest, EmptiesTheOperationalRecordAndKeepsTheSetUp) {
  EXPECT_EQ(h.call("reset_database"), json(nullptr));
  for (const auto& table : kEmptied) EXPECT_EQ(rows(table), 0) << table;
  for (const auto& [table, count] : kept) EXPECT_EQ(rows(table), count) << table;
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM products WHERE stock <> 0"), 0) << "inactive products too";
  EXPECT_EQ(h.scalar("SELECT sale_price FROM products WHERE id = 900"), 30);
  EXPECT_EQ(h.call("get_club_data"), (json{{"clubName", "Arena"}}));
  EXPECT_EQ(h.call("get_backup_setting"), (json{{"destination", "/srv/b"}}));
  EXPECT_EQ(h.call("get_settings_password_status"), (json{{"hasPassword", true}}));
  EXPECT_EQ(h.scalar("SELECT MAX(version) FROM schema_migrations"), 9);

  ASSERT_OK(h.connect().exec("INSERT INTO expenses (title, amount, spent_at, created_at) VALUES ('new', 5, 1, 1)"));
  // The fixture's expense already used an id, so a surviving counter would give 2 or more here.
  EXPECT_EQ(h.scalar("SELECT id FROM expenses"), 1) << "emptied tables number from 1 again";
  EXPECT_EQ(h.call("reset_database"), json(nullptr));
  EXPECT_EQ(h.call("reset_database"), json(nullptr)) << "an empty record resets too";
}

TEST_F(ResetTest, AFailingStatementRollsEverythingBack) {
  // The expenses come after the bills in the batch, so the earlier deletions must be undone.
  ASSERT_OK(h.connect().exec(
      "CREATE TRIGGER keep_expenses BEFORE DELETE ON expenses BEGIN SELECT RAISE(ABORT, 'expenses are locked'); END"));
  EXPECT_EQ(
      h.call_error("reset_database"),
      "پاک کردن داده‌های پایگاه داده ناموفق بود: خطای پایگاه داده (\u2066expenses are locked\u2069)");
  expect_untouched();
}

TEST_F(ResetTest, AFailedCommitChangesNothing) {
  // A deferred foreign key broken inside the batch fails only at COMMIT.
  ASSERT_OK(
      h.connect().exec("CREATE TABLE guard (product_id INTEGER REFERENCES products(id) DEFERRABLE INITIALLY DEFERRED);"
                       "CREATE TRIGGER orphan AFTER UPDATE OF stock ON products WHEN NEW.id = 900 "
                       "BEGIN INSERT INTO guard VALUES (999); END"));
  // Zeroing the stock of product 900 fires the trigger, whose row points at a missing product 999.
  // SQLite keeps the transaction open after such a failed COMMIT, so the old rows return only once
  // it is rolled back.
  const std::string error = h.call_error("reset_database");
  // A starts-with test. The prefix differs from that of a failed statement, which shows the
  // failure came at the commit.
  EXPECT_EQ(error.rfind("ذخیره بازنشانی پایگاه داده ناموفق بود: ", 0), 0u) << error;
  expect_untouched();
}

}  // namespace
}  // namespace tallyhub::testing
