#pragma once
// A prepared venue (the starter stations, tariffs, products and services) on a fixed clock in
// UTC, with helpers to open bills and to see everything the bill commands may write.
#include <gtest/gtest.h>

#include <string>

#include "support/test_db.hpp"

namespace tallyhub::testing {

using commands::json;

// 2026-01-01 10:00 UTC: outside the starter types' 18:00–24:00 special hours.
constexpr int64_t kT0 = 1'767'261'600;

// Starter ids: stations 1, 2 (PS5) and 3, 4 (PS4); PS5 modes 1–4 (80 000 … 140 000 an hour),
// PS4 modes 5–8; product 1 "چیپس" sells at 35 000 and costs 22 000, 20 in stock;
// service 1 "دسته اضافه" at 20 000.
class BillFixture : public ::testing::Test {
 protected:
  void at(int64_t t) { clock.set(t); }

  int64_t start(int64_t station = 1, int64_t mode = 1) {
    return h.call("start_session", {{"input", {{"stationId", station}, {"modeId", mode}, {"limitKind", "open"}}}})
        .get<int64_t>();
  }
  // A take-home rental out on the station (written directly: only its row matters here).
  int64_t rental(int64_t station, const std::string& status = "running") {
    exec(
        "INSERT INTO sessions (station_id, status, kind, rental_days, rental_daily_price, started_at, created_at) "
        "VALUES (" +
        std::to_string(station) + ", '" + status + "', 'rental', 1, 700000, " + std::to_string(kT0) + ", " +
        std::to_string(kT0) + ")");
    return h.scalar("SELECT MAX(id) FROM sessions");
  }
  int64_t customer(int64_t code, int64_t balance = 0) {
    exec("INSERT INTO customers (code, first_name, created_at) VALUES (" + std::to_string(code) + ", 'c', 0)");
    const int64_t id = h.scalar("SELECT MAX(id) FROM customers");
    if (balance != 0)
      exec("INSERT INTO wallet_transactions (customer_id, amount, kind, method, created_at) VALUES (" +
           std::to_string(id) + ", " + std::to_string(balance) + ", 'charge', 'cash', 0)");
    return id;
  }
  void call_ok(const std::string& name, const json& args) { EXPECT_TRUE(h.call(name, args).is_null()) << name; }
  void add_items(int64_t bill, json items) { call_ok("add_session_items", {{"sessionId", bill}, {"items", items}}); }
  static json item(const std::string& kind, int64_t ref, int64_t quantity) {
    return {{"kind", kind}, {"refId", ref}, {"quantity", quantity}};
  }
  void pay(int64_t bill, const std::string& method, int64_t amount) {
    call_ok("add_session_payment", {{"sessionId", bill}, {"payment", {{"method", method}, {"amount", amount}}}});
  }
  void exec(const std::string& sql) {
    auto conn = h.connect();
    auto r = conn.exec(sql);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  std::string status(int64_t bill) { return text("SELECT status FROM sessions WHERE id = " + std::to_string(bill)); }
  int64_t stock(int64_t product) {
    return h.scalar("SELECT stock FROM products WHERE id = " + std::to_string(product));
  }
  int64_t ledger(int64_t product) {
    return h.scalar("SELECT COALESCE(SUM(quantity), 0) FROM stock_movements WHERE product_id = " +
                    std::to_string(product));
  }
  int64_t balance(int64_t customer_id) {
    return h.scalar("SELECT COALESCE(SUM(amount), 0) FROM wallet_transactions WHERE customer_id = " +
                    std::to_string(customer_id));
  }
  // The segments of a bill as "station:mode:start-end" lines (end "open"), times relative to kT0.
  std::string segments(int64_t bill) {
    return rows("SELECT station_id || ':' || COALESCE(tariff_mode_id, 'null') || ':' || (started_at - " +
                std::to_string(kT0) + ") || '-' || COALESCE(ended_at - " + std::to_string(kT0) +
                ", 'open') FROM session_segments WHERE session_id = " + std::to_string(bill) +
                " ORDER BY started_at, id");
  }
  // Every row of every table a bill command writes, to prove a refusal left nothing behind.
  std::string snapshot() {
    std::string out;
    for (const char* table : {"sessions", "session_segments", "session_items", "payments", "wallet_transactions",
                              "stock_movements", "products"})
      out += std::string(table) + "\n" + rows(std::string("SELECT * FROM ") + table + " ORDER BY id");
    return out;
  }
  std::string text(const std::string& sql) {
    std::string r = rows(sql);
    if (!r.empty()) r.pop_back();
    return r;
  }
  // Each row's columns joined by '|', one row a line; NULL as "∅".
  std::string rows(const std::string& sql) {
    auto conn = h.connect();
    auto st = conn.prepare(sql);
    if (!st) throw std::runtime_error(st.error());
    std::string out;
    for (;;) {
      auto row = st->step();
      if (!row) throw std::runtime_error(row.error());
      if (!*row) return out;
      const int n = sqlite3_column_count(st->handle());
      for (int i = 0; i < n; ++i) out += (i ? "|" : "") + (st->is_null(i) ? std::string("∅") : st->text(i));
      out += "\n";
    }
  }

  ScopedTimeZone tz{"UTC"};
  ScopedClock clock{kT0};
  CommandHarness h;
};

}  // namespace tallyhub::testing
