/*
 * Puts rows into the tables of a test harness's database and reads back the key order of a reply.
 * A test starts with a bill, whose returned id then ties segments, items and payments to it;
 * wallet rows hang on a customer id instead. The writers all go through one insert helper on a
 * single connection, which throws when a statement fails, so a broken setup stops the test at
 * once. Nothing is derived between rows: a payment or item leaves the amounts in its bill as they
 * were given.
 */
#pragma once
// Bill, segment, item, payment and wallet rows written straight into the tables, so the
// reports can be checked against exactly the figures a settlement would have stored.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/test_db.hpp"

namespace tallyhub::testing {

// Amounts are stored as given and never added up here. Setting only play_amount to 5000 leaves
// total_amount at 0, so a test must fill in each figure it expects a report to read.
struct BillRow {
  std::string status = "settled";
  std::optional<int64_t> station_id = 1;
  std::optional<int64_t> customer_id;
  int64_t started_at = 0;
  // Stays null unless set, even though the default status is "settled"; give it a time when the
  // settling moment matters.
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

struct SegmentRow {
  int64_t station_id = 1;
  std::string station_name = "PS5 1";
  int64_t started_at = 0;
  std::optional<int64_t> ended_at;
  // At 3600 an hour, one second costs exactly 1, so a 90-second segment comes to 90.
  int64_t hourly_price = 3600;
  int64_t special_hourly_price = 0;
  bool special_enabled = false;
  int64_t special_start_minute = 0;
  int64_t special_end_minute = 0;
};

class BillRows {
 public:
  explicit BillRows(const CommandHarness& h) : conn_(h.connect()) {}

  int64_t bill(const BillRow& b) {
    // ?4 is used twice, so created_at equals started_at and fifteen bound values fill sixteen
    // columns.
    return insert(
        "INSERT INTO sessions (station_id, customer_id, status, started_at, settled_at, play_seconds, play_amount, "
        "products_amount, services_amount, rental_amount, discount_amount, rounding_amount, total_amount, "
        "debt_amount, kind, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?4)",
        b.station_id, b.customer_id, b.status, b.started_at, b.settled_at, b.play_seconds, b.play_amount,
        b.products_amount, b.services_amount, b.rental_amount, b.discount_amount, b.rounding_amount, b.total_amount,
        b.debt_amount, b.kind);
  }

  int64_t segment(int64_t bill_id, const SegmentRow& s) {
    // The values follow the placeholder numbers, not the field order of SegmentRow: both times are
    // bound last.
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

  // The amount is stored with the sign it is given, so spending has to be passed as a negative
  // number. No session is linked to the row.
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

  int64_t station(const std::string& name, int64_t type_id, int64_t number) {
    // The number is bound before the name, the reverse of the parameter order.
    return insert("INSERT INTO stations (number, name, station_type_id, created_at) VALUES (?1, ?2, ?3, 0)", number,
                  name, type_id);
  }

  void exec(const std::string& sql) {
    auto r = conn_.exec(sql);
    if (!r) throw std::runtime_error(r.error());
  }

 private:
  template <class... Ts>
  int64_t insert(const std::string& sql, const Ts&... values) {
    auto st = conn_.prepare(sql);
    if (!st) throw std::runtime_error(st.error());
    st->bind_all(values...);
    auto r = st->run();
    if (!r) throw std::runtime_error(r.error());
    // The row id belongs to this connection's latest insert, so it must be read before conn_
    // inserts anything else.
    return conn_.last_insert_rowid();
  }

  db::Connection conn_;
};

// The top-level keys of a reply object, in the order they were written.
inline std::vector<std::string> reply_keys(CommandHarness& h, const std::string& command, const std::string& args) {
  // The raw text is parsed here because a key-sorting JSON object would lose the written order.
  auto r = h.raw(command, args);
  if (!r.ok) throw std::runtime_error(r.text);
  const auto reply = commands::ojson::parse(r.text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : reply.items()) keys.push_back(k);
  return keys;
}

}  // namespace tallyhub::testing
