/*
 * Checks the database layer from an empty file upwards: migrations and starter rows, connection
 * settings, error sentences, the clock and transactions. Most tests connect through a temporary
 * data folder whose database is already migrated, then read the result back with two small query
 * helpers. Where migration times matter, the clock is fixed before the migrations run. The
 * failing-migration test makes its own file instead, because it has to start with no version
 * applied.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "support/test_db.hpp"

using namespace tallyhub;
using tallyhub::testing::ScopedClock;
using tallyhub::testing::TempDataDir;

namespace {

// Returns the first column of the first row, so the query must yield a row. COUNT(*) does so even
// when nothing matches.
int64_t count(const db::Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st.ok()) << sql << ": " << (st ? "" : st.error());
  auto row = st->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  return st->int64(0);
}

std::string text(const db::Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st.ok()) << sql;
  auto row = st->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  return st->text(0);
}

}  // namespace

TEST(Bootstrap, FreshDatabaseReachesVersionNineWithStarterRows) {
  // Must come before the data folder, whose setup stamps applied_at with this time.
  ScopedClock clock(1700000000);
  TempDataDir dir;
  auto conn = dir.connect();
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM schema_migrations"), 9);
  // Count and maximum together reveal a gap: without version 5 the count would be 8 while the
  // maximum stayed 9.
  EXPECT_EQ(count(conn, "SELECT MAX(version) FROM schema_migrations"), 9);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM schema_migrations WHERE applied_at = 1700000000"), 9);
  EXPECT_EQ(text(conn, "SELECT value FROM club_settings WHERE key='club_name'"), "تالی هاب");
  EXPECT_EQ(text(conn, "SELECT value FROM club_settings WHERE key='backup_destination'"), "");
  // These keys must be absent, not stored with an empty value.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM club_settings WHERE key IN ('game_settings','settings_password_hash')"),
            0);

  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM station_types"), 4);
  // Read as minutes of the day, 1080 / 60 = 18, so the special hours run from 18:00 to midnight,
  // written as 0.
  EXPECT_EQ(count(conn,
                  "SELECT COUNT(*) FROM station_types WHERE id IN (1,2) AND special_enabled=1 AND "
                  "special_start_minute=1080 AND special_end_minute=0"),
            2);
  EXPECT_EQ(count(conn, "SELECT rental_daily_price FROM station_types WHERE id=1"), 1200000);
  EXPECT_EQ(count(conn, "SELECT rental_daily_price FROM station_types WHERE id=2"), 700000);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM tariff_modes"), 10);
  EXPECT_EQ(count(conn,
                  "SELECT COUNT(*) FROM tariff_modes WHERE station_type_id IN (1,2) AND "
                  "special_hourly_price = hourly_price + 20000"),
            8);
  // The subquery sorts by id so that the joined text has a fixed order. Station numbers start
  // again at 1 for each type.
  EXPECT_EQ(text(conn, "SELECT group_concat(name || '#' || number, '|') FROM (SELECT * FROM stations ORDER BY id)"),
            "PS5 1#1|PS5 2#2|PS4 1#1|PS4 2#2|بیلیارد#1|PC 1#1|PC 2#2|PC 3#3");
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM product_categories"), 3);
  EXPECT_EQ(text(conn, "SELECT name FROM product_categories WHERE id=3"), "کافی\u200cشاپ");
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM products WHERE stock = 20"), 11);
  // Starter stock has its own ledger rows, one adjustment of 20 per product, so stock equals the
  // sum of movements from the first start.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM stock_movements WHERE kind='adjust' AND quantity=20"), 11);
  EXPECT_EQ(count(conn,
                  "SELECT COUNT(*) FROM products p WHERE stock <> "
                  "(SELECT COALESCE(SUM(quantity),0) FROM stock_movements m WHERE m.product_id = p.id)"),
            0);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM services"), 3);
  EXPECT_EQ(text(conn,
                 "SELECT group_concat(name || ':' || min_hours || ':' || discount_percent, '|') FROM "
                 "(SELECT * FROM customer_levels ORDER BY id)"),
            "برنزی:20:3|نقره\u200cای:50:5|طلایی:100:10");
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM sessions"), 0);
  // WAL mode is stored in the file itself, unlike settings that each connection must make again.
  EXPECT_EQ(text(conn, "PRAGMA journal_mode"), "wal");
}

TEST(Bootstrap, SecondStartChangesNothingAndKeepsStoredSettings) {
  TempDataDir dir;
  {
    auto conn = dir.connect();
    ASSERT_TRUE(conn.exec("UPDATE club_settings SET value='باشگاه' WHERE key='club_name';"
                          "UPDATE club_settings SET value='/tmp/x' WHERE key='backup_destination'")
                    .ok());
  }
  // The clock is moved forward so that any migration run again would give itself away with the new
  // time.
  ScopedClock later(1800000000);
  ASSERT_TRUE(db::prepare_database(dir.database().db_path).ok());
  auto conn = dir.connect();
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM schema_migrations"), 9);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM schema_migrations WHERE applied_at = 1800000000"), 0);
  EXPECT_EQ(text(conn, "SELECT value FROM club_settings WHERE key='club_name'"), "باشگاه");
  EXPECT_EQ(text(conn, "SELECT value FROM club_settings WHERE key='backup_destination'"), "/tmp/x");
  // Still eight stations: the starter rows were not inserted a second time.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM stations"), 8);
}

TEST(Bootstrap, MissingRecordedVersionIsAppliedAlone) {
  TempDataDir dir;
  auto conn = dir.connect();
  // Undo migration 5 by hand, as if a file had missed it.
  ASSERT_TRUE(conn.exec("DROP INDEX expenses_series_idx; ALTER TABLE expenses DROP COLUMN series_id;"
                        "DELETE FROM schema_migrations WHERE version = 5")
                  .ok());
  ScopedClock later(1800000000);
  // Version 9 is still recorded here, so a runner that looked only at the highest version would
  // skip 5. Each version has to be checked by itself.
  ASSERT_TRUE(db::run_migrations(conn).ok());
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM schema_migrations"), 9);
  EXPECT_EQ(count(conn, "SELECT version FROM schema_migrations WHERE applied_at = 1800000000"), 5);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM pragma_table_info('expenses') WHERE name='series_id'"), 1);
}

TEST(Bootstrap, FailingMigrationRollsBackAndNamesItsVersion) {
  // The process id keeps test processes running at the same time off each other's file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tallyhub-mig-" + std::to_string(::getpid()) + ".db");
  std::filesystem::remove(path);
  {
    auto conn = db::open_connection(path);
    ASSERT_TRUE(conn.ok());
    const auto& all = db::compiled_migrations();
    std::vector<db::Migration> list(all.begin(), all.begin() + 2);
    // The first statement succeeds and the second fails, so there is a half-made table to roll
    // back. The real fourth migration follows, to show that the run stops at the failure.
    list.push_back(db::Migration{3, "CREATE TABLE half_done (x INTEGER); INSERT INTO no_such_table VALUES (1);"});
    list.push_back(all[3]);
    auto r = db::run_migrations(*conn, list);
    ASSERT_FALSE(r.ok());
    // Finding the prefix with rfind at position 0 is a starts-with test; the engine's own reason
    // follows it.
    EXPECT_EQ(r.error().rfind("اجرای مهاجرت 3 ناموفق بود: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find("no such table"), std::string::npos);
    EXPECT_EQ(text(*conn, "SELECT group_concat(version) FROM schema_migrations"), "1,2");
    // SQLite rolls back CREATE TABLE like any other change, so the table must be gone.
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM sqlite_master WHERE name='half_done'"), 0);
    // A transaction left open would make the next BEGIN on this connection fail.
    EXPECT_FALSE(conn->in_transaction());
    // The next start applies what was not applied.
    ASSERT_TRUE(db::run_migrations(*conn).ok());
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM schema_migrations"), 9);
  }
  std::filesystem::remove(path);
}

TEST(Bootstrap, OpenConnectionSettingsAndFailures) {
  TempDataDir dir;
  auto conn = dir.connect();
  EXPECT_EQ(count(conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count(conn, "PRAGMA busy_timeout"), 60000);
  EXPECT_EQ(count(conn, "PRAGMA synchronous"), 1);
  // A negative cache size counts KiB instead of pages, so this is 32000 KiB.
  EXPECT_EQ(count(conn, "PRAGMA cache_size"), -32000);
  EXPECT_EQ(count(conn, "PRAGMA temp_store"), 2);

  // SQLite creates a missing file but not a missing folder, so this open must fail.
  auto bad = db::open_connection(dir.path() / "no-such-folder" / "x.db");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("باز کردن پایگاه داده ناموفق بود: ", 0), 0u) << bad.error();
}

TEST(Bootstrap, Helpers) {
  // The marks U+2066 and U+2069 around the engine's English keep it reading left to right inside
  // the Persian sentence.
  EXPECT_EQ(db::error_with_context("پایان بازی ناموفق بود", "disk I/O error"),
            "پایان بازی ناموفق بود: خطای خواندن یا نوشتن دیسک (\u2066disk I/O error\u2069)");
  auto zero = db::require_non_negative(0, "موجودی");
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(*zero, 0u);
  auto negative = db::require_non_negative(-1, "موجودی");
  ASSERT_FALSE(negative.ok());
  EXPECT_EQ(negative.error(), "موجودی نمی\u200cتواند منفی باشد");

  // The clock: 100-ns ticks since 1601, truncated, never below zero.
  constexpr int64_t k1970 = 116444736000000000LL;
  // One tick before 1970 and tick 0 both give 0. Without the floor, tick 0 would come out as
  // -11644473600 seconds.
  EXPECT_EQ(unix_seconds_from_filetime_ticks(k1970 - 1), 0);
  EXPECT_EQ(unix_seconds_from_filetime_ticks(0), 0);
  // These ticks are 1700000000.9999999 seconds after 1970, so rounding instead of truncating would
  // give 1700000001.
  EXPECT_EQ(unix_seconds_from_filetime_ticks(k1970 + 17000000009999999LL), 1700000000);
  {
    ScopedClock before_1970(-5);
    EXPECT_EQ(now_unix_seconds(), 0);
  }
}

TEST(Bootstrap, CommittingInsideTransactionFailureLeavesNoTrace) {
  TempDataDir dir;
  auto conn = dir.connect();
  {
    auto tx = db::Transaction::begin(conn, "ذخیره آزمایشی ناموفق بود");
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(conn.exec("INSERT INTO services(name, price) VALUES ('x', 1)").ok());
    // Dropped without commit: rolled back.
  }
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM services WHERE name='x'"), 0);
  {
    // A deferred foreign-key violation makes COMMIT fail; nothing may stay.
    ASSERT_TRUE(conn.exec("PRAGMA defer_foreign_keys = ON").ok());
    auto tx = db::Transaction::begin(conn, "ذخیره آزمایشی ناموفق بود");
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(conn.exec("INSERT INTO services(name, price) VALUES ('y', 1);"
                          "INSERT INTO payments(session_id, method, amount, created_at) VALUES (999, 'cash', 5, 0)")
                    .ok());
    // SQLite keeps the transaction open when COMMIT fails on a foreign key, so a rollback must
    // still follow. The checks after this block confirm it did.
    auto committed = tx->commit();
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error().rfind("ذخیره آزمایشی ناموفق بود: ", 0), 0u) << committed.error();
  }
  EXPECT_FALSE(conn.in_transaction());
  // The service row was valid by itself, but it must go together with the payment.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM services WHERE name='y'"), 0);
}
