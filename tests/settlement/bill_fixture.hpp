#pragma once
// The frame the bill tests share: a fixed clock in UTC, the router on a fresh database, a
// connection for fixture rows, and small readers.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/test_db.hpp"

namespace tallyhub::testing {

// One PaymentInput.
inline commands::json pay(const std::string& method, int64_t amount) {
  return commands::json{{"method", method}, {"amount", amount}};
}

class BillTest : public ::testing::Test {
 protected:
  explicit BillTest(int64_t now) : clock(now), conn(h.connect()) {}

  void exec(const std::string& sql) {
    auto r = conn.exec(sql);
    ASSERT_TRUE(r.ok()) << r.error() << "\n" << sql;
  }
  int64_t count(const std::string& sql) const { return h.scalar(sql); }
  static std::string of(int64_t v) { return std::to_string(v); }
  // An active customer with the next free code.
  int64_t customer(const std::string& first = "مینا", const std::string& last = "",
                   std::optional<int64_t> birth_month = std::nullopt) {
    auto st = conn.prepare(
        "INSERT INTO customers (code, first_name, last_name, birth_month, created_at) "
        "VALUES ((SELECT COALESCE(MAX(code), 99) + 1 FROM customers), ?1, ?2, ?3, 0)");
    EXPECT_TRUE(st.ok());
    st->bind_all(first, last, birth_month);
    auto r = st->run();
    EXPECT_TRUE(r.ok()) << r.error();
    return conn.last_insert_rowid();
  }

  ScopedTimeZone tz{"UTC"};
  ScopedClock clock;
  CommandHarness h;
  db::Connection conn;
};

}  // namespace tallyhub::testing
