/*
 * Gives each bill test its own harness and two ways to fill its database: commands, which run the
 * real logic, and direct INSERTs, which store exactly what they are told. BillRows and BillFixture
 * each take a connection from a harness, so rows written by hand are there for the commands to
 * work on. Rows go in parent first, because segments, items and payments need the id that bill()
 * or start() returns. BillRows binds its values and throws on a failed statement, while many
 * fixture helpers build SQL text and report through gtest. The readers turn stored rows into
 * numbers or plain text, which a test compares before and after a command.
 */
#pragma once
// The one frame of the bill tests: a prepared venue (the starter stations, tariffs, products and
// services) on a fixed clock in UTC, the router on it, a connection for fixture rows, helpers that
// open and change bills through the commands, writers of stored rows for any state the commands
// would only reach slowly, and readers that show everything a bill command may write.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_db.hpp"

namespace tallyhub::testing {

using commands::json;

// 2026-01-01 10:00 UTC: outside the starter types' 18:00–24:00 special hours.
constexpr int64_t kT0 = 1'767'261'600;

// Input for BillRows::bill. Nothing is derived from anything else: a test that wants a consistent
// bill sets the parts, the total and settled_at itself, since the default status is "settled"
// while settled_at stays unset.
struct BillRow {
  std::string status = "settled";
  std::optional<int64_t> station_id = 1;
  std::optional<int64_t> customer_id;
  int64_t started_at = 0;
  std::optional<int64_t> settled_at;
  int64_t play_seconds = 0;
  int64_t play_amount = 0;
  int64_t products_amount = 0;
  int64_t services_amount = 0;
  int64_t rental_amount = 0;
  int64_t discount_amount = 0;
  int64_t rounding_amount = 0;
  int64_t total_amount = 0;
  int64_t debt_amount = 0;
  std::string kind = "play";
};

// Input for BillRows::segment. The default price of 3600 an hour is 1 a second, so 600 seconds of
// play come to 600 before any rounding. An unset ended_at leaves the segment open.
struct SegmentRow {
  int64_t station_id = 1;
  std::string station_name = "PS5 1";
  int64_t started_at = 0;
  std::optional<int64_t> ended_at;
  int64_t hourly_price = 3600;
  int64_t special_hourly_price = 0;
  bool special_enabled = false;
  int64_t special_start_minute = 0;
  int64_t special_end_minute = 0;
};

// Writes single rows outside the fixture's helpers and returns each new id. The harness is used
// only to open the connection; no reference to it is kept.
class BillRows {
 public:
  explicit BillRows(const CommandHarness& h) : conn_(h.connect()) {}

  // The fourth parameter appears twice in the SQL, so created_at takes the same time as
  // started_at. Amounts are stored as given, even when they do not add up.
  int64_t bill(const BillRow& b) {
    return insert(
        "INSERT INTO sessions (station_id, customer_id, status, started_at, settled_at, play_seconds, play_amount, "
        "products_amount, services_amount, rental_amount, discount_amount, rounding_amount, total_amount, "
        "debt_amount, kind, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?4)",
        b.station_id, b.customer_id, b.status, b.started_at, b.settled_at, b.play_seconds, b.play_amount,
        b.products_amount, b.services_amount, b.rental_amount, b.discount_amount, b.rounding_amount, b.total_amount,
        b.debt_amount, b.kind);
  }

  // The mode name is fixed and no tariff mode id is written; the prices in the row are the ones
  // passed in, not looked up from the station's tariff.
  int64_t segment(int64_t bill_id, const SegmentRow& s) {
    return insert(
        "INSERT INTO session_segments (session_id, station_id, station_name, mode_name, hourly_price, "
        "special_hourly_price, special_enabled, special_start_minute, special_end_minute, started_at, ended_at) "
        "VALUES (?1, ?2, ?3, 'ساعتی', ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        bill_id, s.station_id, s.station_name, s.hourly_price, s.special_hourly_price, s.special_enabled,
        s.special_start_minute, s.special_end_minute, s.started_at, s.ended_at);
  }

  int64_t item(int64_t bill_id, const std::string& kind, std::optional<int64_t> product_id,
               std::optional<int64_t> service_id, const std::string& name, int64_t unit_price, int64_t unit_cost,
               int64_t quantity) {
    return insert(
        "INSERT INTO session_items (session_id, kind, product_id, service_id, name, unit_price, unit_cost, quantity, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0)",
        bill_id, kind, product_id, service_id, name, unit_price, unit_cost, quantity);
  }

  int64_t payment(int64_t bill_id, const std::string& method, int64_t amount, int64_t at) {
    return insert("INSERT INTO payments (session_id, method, amount, created_at) VALUES (?1, ?2, ?3, ?4)", bill_id,
                  method, amount, at);
  }

  // The amount is signed: a customer's balance is the plain sum of these rows, so 50000 followed
  // by -20000 leaves 30000.
  int64_t wallet(int64_t customer_id, int64_t amount, const std::string& kind, std::optional<std::string> method,
                 int64_t at) {
    return insert(
        "INSERT INTO wallet_transactions (customer_id, amount, kind, method, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
        customer_id, amount, kind, method, at);
  }

  int64_t customer(int64_t code, const std::string& first, const std::string& last = "",
                   const std::string& phone = "") {
    return insert("INSERT INTO customers (code, first_name, last_name, phone, created_at) VALUES (?1, ?2, ?3, ?4, 0)",
                  code, first, last, phone);
  }

  // The arguments come as name, type, number, but the statement binds the number first, in the
  // order of its columns.
  int64_t station(const std::string& name, int64_t type_id, int64_t number) {
    return insert("INSERT INTO stations (number, name, station_type_id, created_at) VALUES (?1, ?2, ?3, 0)", number,
                  name, type_id);
  }

  void exec(const std::string& sql) {
    auto r = conn_.exec(sql);
    if (!r) throw std::runtime_error(r.error());
  }

 private:
  // Binds the values in argument order to ?1, ?2 and so on, so each call must list them in the
  // order its SQL numbers them. Any failure to prepare or run throws, which stops a test before it
  // goes on with a missing row.
  template <class... Ts>
  int64_t insert(const std::string& sql, const Ts&... values) {
    auto st = conn_.prepare(sql);
    if (!st) throw std::runtime_error(st.error());
    st->bind_all(values...);
    auto r = st->run();
    if (!r) throw std::runtime_error(r.error());
    // SQLite keeps this id per connection, so inserts made by commands on other connections cannot
    // change it.
    return conn_.last_insert_rowid();
  }

  db::Connection conn_;
};

// The top-level keys of a reply object, in the order they were written.
inline std::vector<std::string> reply_keys(CommandHarness& h, const std::string& command, const std::string& args) {
  auto r = h.raw(command, args);
  if (!r.ok) throw std::runtime_error(r.text);
  // Parsed from the raw text into the ordered JSON type, because the default nlohmann object sorts
  // its keys and would hide the order they were written in.
  const auto reply = commands::ojson::parse(r.text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : reply.items()) keys.push_back(k);
  return keys;
}

// Starter ids: stations 1, 2 (PS5) and 3, 4 (PS4); PS5 modes 1–4 (80 000 … 140 000 an hour),
// PS4 modes 5–8; product 1 "چیپس" sells at 35 000 and costs 22 000, 20 in stock;
// service 1 "دسته اضافه" at 20 000.
class BillFixture : public ::testing::Test {
 protected:
  explicit BillFixture(int64_t now = kT0) : clock(now), conn(h.connect()) {}

  // A fatal gtest assertion returns from this function only. The test is marked failed, but the
  // helper that called exec still runs on to its next line.
  void exec(const std::string& sql) {
    auto r = conn.exec(sql);
    ASSERT_TRUE(r.ok()) << r.error() << "\n" << sql;
  }
  int64_t count(const std::string& sql) const { return h.scalar(sql); }
  static std::string of(int64_t v) { return std::to_string(v); }
  // One PaymentInput.
  static json pay(const std::string& method, int64_t amount) { return json{{"method", method}, {"amount", amount}}; }
  // An active customer with the next free code.
  int64_t customer(const std::string& first = "مینا", const std::string& last = "",
                   std::optional<int64_t> birth_month = std::nullopt) {
    // The code is the highest one plus 1, so gaps are not filled: codes 100 and 105 give 106, and
    // an empty table gives 100.
    auto st = conn.prepare(
        "INSERT INTO customers (code, first_name, last_name, birth_month, created_at) "
        "VALUES ((SELECT COALESCE(MAX(code), 99) + 1 FROM customers), ?1, ?2, ?3, 0)");
    EXPECT_TRUE(st.ok());
    st->bind_all(first, last, birth_month);
    auto r = st->run();
    EXPECT_TRUE(r.ok()) << r.error();
    return conn.last_insert_rowid();
  }

  // Takes an absolute time in Unix seconds, not a step: one hour into the test is at(kT0 + 3600).
  void at(int64_t t) { clock.set(t); }

  // Goes through the command and returns the bill id from its reply. Choose a mode of the
  // station's own type, for example start(3, 5) for a PS4.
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
    // The insert leaves the id to SQLite, so the newest row is the one with the highest id.
    return h.scalar("SELECT MAX(id) FROM sessions");
  }
  int64_t customer(int64_t code, int64_t balance = 0) {
    exec("INSERT INTO customers (code, first_name, created_at) VALUES (" + std::to_string(code) + ", 'c', 0)");
    const int64_t id = h.scalar("SELECT MAX(id) FROM customers");
    // The balance is not a column of the customer but the sum of wallet rows. Zero therefore
    // writes no row at all, and the wallet part of snapshot() stays empty.
    if (balance != 0)
      exec("INSERT INTO wallet_transactions (customer_id, amount, kind, method, created_at) VALUES (" +
           std::to_string(id) + ", " + std::to_string(balance) + ", 'charge', 'cash', 0)");
    return id;
  }
  // For commands whose success reply is null. The check is not fatal, so a test continues after a
  // mismatch.
  void call_ok(const std::string& name, const json& args) { EXPECT_TRUE(h.call(name, args).is_null()) << name; }
  void add_items(int64_t bill, json items) { call_ok("add_session_items", {{"sessionId", bill}, {"items", items}}); }
  // Builds one entry for add_items and touches no table. The five-argument item() below is the one
  // that writes a row.
  static json item(const std::string& kind, int64_t ref, int64_t quantity) {
    return {{"kind", kind}, {"refId", ref}, {"quantity", quantity}};
  }
  // Records a payment through the command, whereas the two-argument pay() only builds its input
  // and payment() writes the row directly.
  void pay(int64_t bill, const std::string& method, int64_t amount) {
    call_ok("add_session_payment", {{"sessionId", bill}, {"payment", {{"method", method}, {"amount", amount}}}});
  }
  std::string status(int64_t bill) { return text("SELECT status FROM sessions WHERE id = " + std::to_string(bill)); }
  // Reads the stored counter, while ledger() adds up the movement rows, so a test can check that a
  // command changed both alike.
  int64_t stock(int64_t product) {
    return h.scalar("SELECT stock FROM products WHERE id = " + std::to_string(product));
  }
  int64_t ledger(int64_t product) {
    return h.scalar("SELECT COALESCE(SUM(quantity), 0) FROM stock_movements WHERE product_id = " +
                    std::to_string(product));
  }
  // SUM over no rows is NULL in SQL, so COALESCE makes a customer without wallet rows read as 0.
  int64_t balance(int64_t customer_id) {
    return h.scalar("SELECT COALESCE(SUM(amount), 0) FROM wallet_transactions WHERE customer_id = " +
                    std::to_string(customer_id));
  }
  // The segments of a bill as "station:mode:start-end" lines (end "open"), times relative to kT0.
  std::string segments(int64_t bill) {
    // SQLite binds || tighter than minus, hence the brackets around the start time. Ten minutes on
    // station 1 in mode 2, then a move to station 3 in mode 5, gives "1:2:0-600" and
    // "3:5:600-open". The id settles the order of segments with equal starts.
    return rows("SELECT station_id || ':' || COALESCE(tariff_mode_id, 'null') || ':' || (started_at - " +
                std::to_string(kT0) + ") || '-' || COALESCE(ended_at - " + std::to_string(kT0) +
                ", 'open') FROM session_segments WHERE session_id = " + std::to_string(bill) +
                " ORDER BY started_at, id");
  }
  // Every row of every table a bill command writes, to prove a refusal left nothing behind.
  std::string snapshot() {
    std::string out;
    // SELECT * takes in new columns by itself, but a further table that bill commands write must
    // be added to this list. Ordering by id keeps two snapshots of unchanged data equal.
    for (const char* table : {"sessions", "session_segments", "session_items", "payments", "wallet_transactions",
                              "stock_movements", "products"})
      out += std::string(table) + "\n" + rows(std::string("SELECT * FROM ") + table + " ORDER BY id");
    return out;
  }
  // For queries with a single value: drops the last newline that rows() adds. No row and an empty
  // text both give "", while NULL gives "∅".
  std::string text(const std::string& sql) {
    std::string r = rows(sql);
    if (!r.empty()) r.pop_back();
    return r;
  }
  // Each row's columns joined by '|', one row a line; NULL as "∅".
  std::string rows(const std::string& sql) {
    auto st = conn.prepare(sql);
    if (!st) throw std::runtime_error(st.error());
    std::string out;
    for (;;) {
      // A step has three outcomes: an error throws, false means the rows are finished, and true
      // means a row is ready to read.
      auto row = st->step();
      if (!row) throw std::runtime_error(row.error());
      if (!*row) return out;
      const int n = sqlite3_column_count(st->handle());
      // The mark for NULL keeps it apart from an empty text, so a row of 1, NULL and 'cash' reads
      // "1|∅|cash".
      for (int i = 0; i < n; ++i) out += (i ? "|" : "") + (st->is_null(i) ? std::string("∅") : st->text(i));
      out += "\n";
    }
  }

  // A bill row; `extra` are further column=value pairs (as "col1, col2", "v1, v2").
  int64_t bill(const std::string& status, std::optional<int64_t> station, int64_t started_at,
               const std::string& limit_kind = "open", const std::string& limit_value = "NULL",
               const std::string& extra_columns = "", const std::string& extra_values = "") {
    // limit_value and the extra values are pasted in as SQL, so texts there bring their own
    // quotes: "customer_id, kind" goes with "7, 'play'". Both extra lists need the same number of
    // entries. A station of nullopt is stored as NULL.
    exec("INSERT INTO sessions (station_id, status, limit_kind, limit_value, started_at, created_at" +
         (extra_columns.empty() ? "" : ", " + extra_columns) + ") VALUES (" +
         (station ? std::to_string(*station) : "NULL") + ", '" + status + "', '" + limit_kind + "', " + limit_value +
         ", " + std::to_string(started_at) + ", " + std::to_string(started_at) +
         (extra_values.empty() ? "" : ", " + extra_values) + ")");
    return h.scalar("SELECT MAX(id) FROM sessions");
  }

  // Mode 1 and both names are fixed, so passing another station changes station_id but not the
  // stored name. A `to` of nullopt leaves the segment open. The bill row itself is not touched.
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

  // The row points to no product or service and moves no stock; it only gives a bill a price, a
  // quantity and a time.
  void item(int64_t session, const std::string& kind, int64_t unit_price, int64_t quantity, int64_t at) {
    exec("INSERT INTO session_items (session_id, kind, name, unit_price, quantity, created_at) VALUES (" +
         std::to_string(session) + ", '" + kind + "', 'x', " + std::to_string(unit_price) + ", " +
         std::to_string(quantity) + ", " + std::to_string(at) + ")");
  }

  void payment(int64_t session, const std::string& method, int64_t amount, int64_t at) {
    exec("INSERT INTO payments (session_id, method, amount, created_at) VALUES (" + std::to_string(session) + ", '" +
         method + "', " + std::to_string(amount) + ", " + std::to_string(at) + ")");
  }

  // The overload for customers with a chosen code and name, or inactive ones with active = 0.
  // Names become part of the SQL text, so they must not contain a single quote.
  int64_t customer(int64_t code, const std::string& first, const std::string& last, int64_t active = 1) {
    exec("INSERT INTO customers (code, first_name, last_name, active, created_at) VALUES (" + std::to_string(code) +
         ", '" + first + "', '" + last + "', " + std::to_string(active) + ", 0)");
    return h.scalar("SELECT MAX(id) FROM customers");
  }

  commands::json get_session(int64_t id) { return h.call("get_session", {{"sessionId", id}}); }

  // Members are built in this order and destroyed in reverse. The time zone and clock must come
  // before the harness so that it is set up under them, and conn must come last because it is
  // opened from h and closes before it.
  ScopedTimeZone tz{"UTC"};
  ScopedClock clock;
  CommandHarness h;
  db::Connection conn;
};

}  // namespace tallyhub::testing
