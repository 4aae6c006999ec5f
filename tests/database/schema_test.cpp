// The constraints and indexes that protect the data, as one table of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_db.hpp"

using tallyhub::testing::TempDataDir;

namespace {

// Tries single SQL statements on the real schema and checks whether the database takes or refuses
// them, with no application code between. A table of cases feeds one loop: a connection on a fresh
// data directory, the optional setup, then the statement whose success is compared with the
// expected answer. A second test stands apart from the table, because it looks at what is left
// after a delete rather than at a refusal.
struct Case {
  const char* name;
  const char* setup;      // run first, must succeed
  const char* statement;  // then this one
  // Success alone is compared, not the reason for a refusal, so a refused statement has to be
  // valid in everything but the rule its name states.
  bool accepted;
};

// Cases lean on rows a new database already holds: code 1 is refused as a duplicate with no setup
// at all, and becomes free once that product is made inactive. Near pairs mark the edge of a rule,
// such as an amount of 0 refused and 1 accepted.
const std::vector<Case> kCases = {
    {"payment of zero", "INSERT INTO sessions(id, status, started_at, created_at) VALUES (1, 'settled', 0, 0)",
     "INSERT INTO payments(session_id, method, amount, created_at) VALUES (1, 'cash', 0, 0)", false},
    {"payment of one", "INSERT INTO sessions(id, status, started_at, created_at) VALUES (1, 'settled', 0, 0)",
     "INSERT INTO payments(session_id, method, amount, created_at) VALUES (1, 'cash', 1, 0)", true},
    {"unknown payment method", "INSERT INTO sessions(id, status, started_at, created_at) VALUES (1, 'settled', 0, 0)",
     "INSERT INTO payments(session_id, method, amount, created_at) VALUES (1, 'gold', 5, 0)", false},
    {"item of quantity zero", "INSERT INTO sessions(id, status, started_at, created_at) VALUES (1, 'running', 0, 0)",
     "INSERT INTO session_items(session_id, kind, name, unit_price, quantity, created_at) "
     "VALUES (1, 'product', 'x', 1, 0, 0)",
     false},
    {"expense of zero", "", "INSERT INTO expenses(title, amount, spent_at, created_at) VALUES ('x', 0, 0, 0)", false},
    {"second open bill on a station",
     "INSERT INTO sessions(station_id, status, started_at, created_at) VALUES (1, 'running', 0, 0)",
     "INSERT INTO sessions(station_id, status, started_at, created_at) VALUES (1, 'stopped', 0, 0)", false},
    {"open bill beside a settled one",
     "INSERT INTO sessions(station_id, status, started_at, created_at) VALUES (1, 'settled', 0, 0)",
     "INSERT INTO sessions(station_id, status, started_at, created_at) VALUES (1, 'paused', 0, 0)", true},
    {"two open counter sales",
     "INSERT INTO sessions(station_id, status, started_at, created_at) VALUES (NULL, 'running', 0, 0)",
     "INSERT INTO sessions(station_id, status, started_at, created_at) VALUES (NULL, 'running', 0, 0)", true},
    {"duplicate active product code", "",
     "INSERT INTO products(code, name, sale_price, created_at) VALUES (1, 'x', 1, 0)", false},
    {"code of an inactive product", "UPDATE products SET active = 0 WHERE code = 1",
     "INSERT INTO products(code, name, sale_price, created_at) VALUES (1, 'x', 1, 0)", true},
    {"negative sale price", "", "INSERT INTO products(code, name, sale_price, created_at) VALUES (500, 'x', -1, 0)",
     false},
    {"negative stock", "", "UPDATE products SET stock = -3 WHERE code = 1", true},
    {"customer code of an inactive customer",
     "INSERT INTO customers(code, first_name, active, created_at) VALUES (100, 'a', 0, 0)",
     "INSERT INTO customers(code, first_name, created_at) VALUES (100, 'b', 0)", false},
    {"duplicate active station number in a type", "",
     "INSERT INTO stations(number, name, station_type_id, created_at) VALUES (1, 'x', 1, 0)", false},
    {"same station number in another type", "",
     "INSERT INTO stations(number, name, station_type_id, created_at) VALUES (2, 'x', 3, 0)", true},
    {"station type name differing in case and blanks", "",
     "INSERT INTO station_types(name, created_at) VALUES (' ps5 ', 0)", false},
    {"birth month thirteen", "",
     "INSERT INTO customers(code, first_name, birth_month, created_at) VALUES (101, 'a', 13, 0)", false},
};

}  // namespace

TEST(Schema, ConstraintsAndIndexes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Made anew inside the loop, since several setups insert a session with id 1 and would collide
    // in a shared database.
    TempDataDir dir;
    auto conn = dir.connect();
    // Looks at the first character, so an empty setup string means there is nothing to run; a null
    // pointer is not allowed here.
    if (*c.setup) {
      // A failed setup ends the whole test, as the statement after it would prove nothing.
      ASSERT_TRUE(conn.exec(c.setup).ok());
    }
    auto r = conn.exec(c.statement);
    // A wrong answer is reported and the loop goes on to the next case. The error text is read
    // only when the statement failed.
    EXPECT_EQ(r.ok(), c.accepted) << (r.ok() ? "accepted" : r.error());
  }
}

TEST(Schema, DeletingABillDeletesItsRows) {
  TempDataDir dir;
  auto conn = dir.connect();
  // One row goes into each of the three child tables before the bill is deleted, all in one call,
  // so a failure in any statement stops the test here.
  ASSERT_TRUE(
      conn.exec("INSERT INTO sessions(id, station_id, status, started_at, created_at) VALUES (7, 1, 'settled', 0, 0);"
                "INSERT INTO payments(session_id, method, amount, created_at) VALUES (7, 'cash', 5, 0);"
                "INSERT INTO session_items(session_id, kind, name, unit_price, quantity, created_at) "
                "VALUES (7, 'service', 'x', 1, 1, 0);"
                "INSERT INTO session_segments(session_id, station_id, station_name, mode_name, hourly_price, "
                "special_hourly_price, special_enabled, special_start_minute, special_end_minute, started_at) "
                "VALUES (7, 1, 's', 'm', 1, 1, 0, 0, 0, 0);"
                "DELETE FROM sessions WHERE id = 7;")
          .ok());
  // Counts cannot be negative, so the sum is zero only if all three tables are empty; one table
  // left out of the cascade would give 1.
  auto st = conn.prepare(
      "SELECT (SELECT COUNT(*) FROM payments) + (SELECT COUNT(*) FROM session_items) + "
      "(SELECT COUNT(*) FROM session_segments)");
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(st->step().ok());
  EXPECT_EQ(st->int64(0), 0);
}
