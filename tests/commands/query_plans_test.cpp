// The period, station and customer reads must be served by indexes: no statement of these
// commands may scan the bills, their segments, items or payments, or read them through an index
// on state alone. The statements are caught as the commands run (a trace on every new
// connection) and their plans asked of the same file, without and with planner statistics.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/test_db.hpp"

using tallyhub::testing::CommandHarness;

namespace {

std::mutex g_mutex;
std::vector<std::string> g_statements;
bool g_capturing = false;

int on_statement(unsigned, void*, void* stmt, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  std::lock_guard lock(g_mutex);
  if (g_capturing && sql && std::string_view(sql).starts_with("SELECT")) g_statements.emplace_back(sql);
  return 0;
}

int install_trace(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_statement, nullptr);
  return SQLITE_OK;
}

// The words of a text: runs of letters, digits and underscores.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char ch : text) {
    if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') {
      word += ch;
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// The table or alias names a statement gives the guarded tables.
std::set<std::string> guarded_names(const std::string& sql) {
  const std::set<std::string> tables = {"sessions", "session_segments", "session_items", "payments"};
  const std::set<std::string> keywords = {"WHERE", "ON", "JOIN", "LEFT", "GROUP", "ORDER", "CROSS", "UNION"};
  std::set<std::string> names = tables;
  const std::vector<std::string> w = words(sql);
  for (size_t i = 0; i + 1 < w.size(); ++i) {
    if (!tables.count(w[i])) continue;
    const size_t alias = w[i + 1] == "AS" ? i + 2 : i + 1;
    if (alias < w.size() && !keywords.count(w[alias])) names.insert(w[alias]);
  }
  return names;
}

// The plan lines that read a guarded table whole, or build an index on the fly.
std::vector<std::string> full_reads(sqlite3* db, const std::string& sql) {
  std::vector<std::string> bad;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) != SQLITE_OK)
    return {std::string("prepare: ") + sqlite3_errmsg(db)};
  const std::set<std::string> names = guarded_names(sql);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
    const std::vector<std::string> w = words(detail);
    const bool scan = w.size() > 1 && w[0] == "SCAN" && names.count(w[1]);
    // An index on the state or kind alone reads every bill of all time as well.
    if (scan || detail.find("AUTOMATIC") != std::string::npos ||
        detail.find("sessions_status_idx") != std::string::npos ||
        detail.find("sessions_kind_idx") != std::string::npos)
      bad.push_back(detail);
  }
  sqlite3_finalize(st);
  return bad;
}

constexpr int64_t kDay = 86'400;
constexpr int64_t kStart = 1'700'000'000;

// Ninety days of a small venue: eight stations, bills of one or two segments, goods, payments
// and wallet rows for a third of the bills.
void seed(const CommandHarness& h) {
  auto conn = h.connect();
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5999) "
      "INSERT INTO customers (code, first_name, created_at) SELECT 1000 + i, 'c' || i, 0 FROM n WHERE i < 300;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5999) "
      "INSERT INTO sessions (id, station_id, customer_id, status, started_at, stopped_at, settled_at, play_seconds, "
      "total_amount, created_at) SELECT i + 1, 1 + i % 8, CASE WHEN i % 3 = 0 THEN 1 + i % 300 END, "
      "CASE WHEN i % 50 = 0 THEN 'cancelled' ELSE 'settled' END, " +
      std::to_string(kStart) + " + i * 1296, " + std::to_string(kStart) + " + i * 1296 + 3600, " +
      std::to_string(kStart) + " + i * 1296 + 3600, 3600, 100000, 0 FROM n;" +
      "INSERT INTO session_segments (session_id, station_id, station_name, mode_name, hourly_price, "
      "special_hourly_price, special_enabled, special_start_minute, special_end_minute, started_at, ended_at) "
      "SELECT id, station_id, 's', 'm', 100000, 100000, 0, 0, 0, started_at, started_at + 1800 FROM sessions;"
      "INSERT INTO session_segments (session_id, station_id, station_name, mode_name, hourly_price, "
      "special_hourly_price, special_enabled, special_start_minute, special_end_minute, started_at, ended_at) "
      "SELECT id, 1 + station_id % 8, 's', 'm', 100000, 100000, 0, 0, 0, started_at + 1800, started_at + 3600 "
      "FROM sessions;"
      "INSERT INTO session_items (session_id, kind, product_id, name, unit_price, unit_cost, quantity, created_at) "
      "SELECT id, 'product', 1 + id % 5, 'p', 35000, 20000, 1, started_at FROM sessions;"
      "INSERT INTO payments (session_id, method, amount, created_at) "
      "SELECT id, 'cash', 100000, settled_at FROM sessions WHERE status = 'settled';"
      "INSERT INTO wallet_transactions (customer_id, amount, kind, method, session_id, created_at) "
      "SELECT customer_id, 50000, 'charge', 'cash', NULL, started_at FROM sessions WHERE customer_id IS NOT NULL;";
  ASSERT_TRUE(conn.exec(sql).ok());
}

}  // namespace

TEST(QueryPlans, PeriodStationAndCustomerReadsUseIndexes) {
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(install_trace));
  CommandHarness h;
  seed(h);
  const int64_t to = kStart + 90 * kDay;
  const tallyhub::commands::json day = {{"from", to - kDay}, {"to", to}};
  struct Case {
    const char* command;
    tallyhub::commands::json args;
  };
  const std::vector<Case> cases = {
      {"list_session_history", day},
      {"list_session_history", {{"from", to - 30 * kDay}, {"to", to}, {"stationId", 3}}},
      {"list_session_history", {{"from", to - 30 * kDay}, {"to", to}, {"customerId", 4}}},
      {"list_session_history", {{"from", to - 30 * kDay}, {"to", to}, {"customerId", 4}, {"stationId", 5}}},
      {"get_finance_rows", day},
      {"get_report_details", day},
      {"get_station_usage", day},
      {"list_products", tallyhub::commands::json::object()},
  };
  // A file without statistics (new, or just restored), then with full ones.
  auto conn = h.connect();
  for (const char* round : {"without statistics", "with statistics"}) {
    if (std::string_view(round) == "with statistics") {
      ASSERT_TRUE(conn.exec("ANALYZE").ok());
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(round) + ": " + c.command + " " + c.args.dump());
      {
        std::lock_guard lock(g_mutex);
        g_statements.clear();
        g_capturing = true;
      }
      h.call(c.command, c.args);
      std::vector<std::string> statements;
      {
        std::lock_guard lock(g_mutex);
        g_capturing = false;
        statements.swap(g_statements);
      }
      EXPECT_FALSE(statements.empty());
      for (const std::string& sql : statements)
        EXPECT_EQ(full_reads(conn.handle(), sql), std::vector<std::string>{}) << sql;
    }
  }
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(install_trace));
}
