/*
 * Builds bill rows through SQL text and reads the finished bill back through the get_session
 * command. A test starts with bill, whose returned id ties the segment, item and payment rows to
 * it, and then calls get_session with the same id. The harness h is the shared state: the inserts
 * open connections from it, and the command runs through it.
 */
#pragma once
// Rows written straight into a prepared database, so bill figures can be checked for any
// state without going through the commands that would normally produce it.
#include <gtest/gtest.h>

#include <string>

#include "support/test_db.hpp"

namespace tallyhub::testing {

class BillFixture : public ::testing::Test {
 protected:
  // ASSERT_TRUE leaves only exec itself, so after a failed statement the calling helper runs on,
  // with the test already marked as failed.
  void exec(const std::string& sql) {
    auto conn = h.connect();
    auto r = conn.exec(sql);
    ASSERT_TRUE(r.ok()) << r.error() << "\n" << sql;
  }

  // A bill row; `extra` are further column=value pairs (as "col1, col2", "v1, v2").
  int64_t bill(const std::string& status, std::optional<int64_t> station, int64_t started_at,
               const std::string& limit_kind = "open", const std::string& limit_value = "NULL",
               const std::string& extra_columns = "", const std::string& extra_values = "") {
    // started_at also fills created_at. limit_value and extra_values go in as raw SQL, so text
    // among them must bring its own quotes: bill("active", 1, 100) ends in VALUES (1, 'active',
    // 'open', NULL, 100, 100).
    exec("INSERT INTO sessions (station_id, status, limit_kind, limit_value, started_at, created_at" +
         (extra_columns.empty() ? "" : ", " + extra_columns) + ") VALUES (" +
         (station ? std::to_string(*station) : "NULL") + ", '" + status + "', '" + limit_kind + "', " + limit_value +
         ", " + std::to_string(started_at) + ", " + std::to_string(started_at) +
         (extra_values.empty() ? "" : ", " + extra_values) + ")");
    // The inserting connection was local to exec, so the new id is read as the highest one, which
    // relies on ids that grow.
    return h.scalar("SELECT MAX(id) FROM sessions");
  }

  // An empty `to` is stored as NULL in ended_at. The station and mode names stay the same whatever
  // station is passed.
  void segment(int64_t session, int64_t from, std::optional<int64_t> to, int64_t hourly, int64_t special = 0,
               int64_t enabled = 0, int64_t start_minute = 0, int64_t end_minute = 0, int64_t station = 1) {
    exec(
        "INSERT INTO session_segments (session_id, station_id, station_name, tariff_mode_id, mode_name, "
        "hourly_price, special_hourly_price, special_enabled, special_start_minute, special_end_minute, "
        "started_at, ended_at) VALUES (" +
        std::to_string(session) + ", " + std::to_string(station) + ", 'PS5 1', 1, 'یک نفره', " +
        std::to_string(hourly) + ", " + std::to_string(special) + ", " + std::to_string(enabled) + ", " +
        std::to_string(start_minute) + ", " + std::to_string(end_minute) + ", " + std::to_string(from) + ", " +
        (to ? std::to_string(*to) : "NULL") + ")");
  }

  void item(int64_t session, const std::string& kind, int64_t unit_price, int64_t quantity, int64_t at) {
    exec("INSERT INTO session_items (session_id, kind, name, unit_price, quantity, created_at) VALUES (" +
         std::to_string(session) + ", '" + kind + "', 'x', " + std::to_string(unit_price) + ", " +
         std::to_string(quantity) + ", " + std::to_string(at) + ")");
  }

  void payment(int64_t session, const std::string& method, int64_t amount, int64_t at) {
    exec("INSERT INTO payments (session_id, method, amount, created_at) VALUES (" + std::to_string(session) + ", '" +
         method + "', " + std::to_string(amount) + ", " + std::to_string(at) + ")");
  }

  // The caller picks the code here, and created_at is 0.
  int64_t customer(int64_t code, const std::string& first, const std::string& last, int64_t active = 1) {
    exec("INSERT INTO customers (code, first_name, last_name, active, created_at) VALUES (" + std::to_string(code) +
         ", '" + first + "', '" + last + "', " + std::to_string(active) + ", 0)");
    return h.scalar("SELECT MAX(id) FROM customers");
  }

  commands::json get_session(int64_t id) { return h.call("get_session", {{"sessionId", id}}); }

  CommandHarness h;
};

}  // namespace tallyhub::testing
