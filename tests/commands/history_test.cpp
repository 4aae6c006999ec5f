// The history of closed bills: which bills a period and its filters select, how a row is
// built from the stored figures, and the cut-off at 2 000 rows.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;
using commands::ojson;

constexpr int64_t kFrom = 1'760'000'000;
constexpr int64_t kTo = kFrom + 86'400;

// Bills and segments are inserted with SQL, which lets a test choose status, times and figures
// freely, even combinations the commands would not produce. Reading goes through
// list_session_history alone.
class HistoryTest : public BillFixture {
 protected:
  HistoryTest() : BillFixture(kTo) {}

  // The start time also serves as created_at, a missing station or customer is stored as NULL, and
  // columns not named take the defaults of the table. Bills inserted later get higher ids, on
  // which the order of equal start times depends.
  int64_t bill(const std::string& status, int64_t started_at, std::optional<int64_t> station = 1,
               std::optional<int64_t> customer = std::nullopt, const std::string& kind = "play") {
    auto st = conn.prepare(
        "INSERT INTO sessions (station_id, customer_id, status, started_at, created_at, kind) "
        "VALUES (?1, ?2, ?3, ?4, ?4, ?5)");
    EXPECT_TRUE(st.ok());
    st->bind_all(station, customer, status, started_at, kind);
    auto r = st->run();
    EXPECT_TRUE(r.ok()) << r.error();
    // SQLite keeps the last row id per connection, so it has to be asked on the conn that did the
    // insert.
    return conn.last_insert_rowid();
  }
  // The station and mode names are written into the segment as given and not looked up, so they
  // may differ from the current name of the station. Each segment lasts 600 s; the prices are only
  // there to fill the row.
  void segment(int64_t bill_id, int64_t station, const std::string& station_name, const std::string& mode_name,
               int64_t started_at) {
    auto st = conn.prepare(
        "INSERT INTO session_segments (session_id, station_id, station_name, tariff_mode_id, mode_name, "
        "hourly_price, special_hourly_price, special_enabled, special_start_minute, special_end_minute, "
        "started_at, ended_at) VALUES (?1, ?2, ?3, 1, ?4, 60000, 60000, 0, 0, 0, ?5, ?5 + 600)");
    EXPECT_TRUE(st.ok());
    st->bind_all(bill_id, station, station_name, mode_name, started_at);
    auto r = st->run();
    EXPECT_TRUE(r.ok()) << r.error();
  }
  // Fills in the default period only where the caller gave no bound. args is a copy, so the
  // caller's object stays as it was.
  json history(json args = json::object()) {
    args["from"] = args.value("from", kFrom);
    args["to"] = args.value("to", kTo);
    return h.call("list_session_history", args);
  }
  // Keeps the reply order, so comparing the ids checks the filter and the sorting together.
  std::vector<int64_t> ids(json args = json::object()) {
    std::vector<int64_t> out;
    for (const auto& row : history(std::move(args))) out.push_back(row["id"].get<int64_t>());
    return out;
  }
};

TEST_F(HistoryTest, OnlyClosedBillsOpenedInTheHalfOpenPeriodNewestFirst) {
  // These lie inside the period and would be selected by time alone; their status keeps them out.
  for (const char* open : {"running", "paused", "stopped"}) bill(open, kFrom + 10, std::nullopt);
  const int64_t at_from = bill("settled", kFrom, std::nullopt);
  bill("settled", kTo, std::nullopt);  // the end of the period is outside it
  bill("cancelled", kFrom - 1, std::nullopt);
  const int64_t cancelled = bill("cancelled", kFrom + 50, std::nullopt);
  // Starts at the same second as the cancelled bill but was inserted after it, so its id is higher
  // and it comes first.
  const int64_t same_start = bill("settled", kFrom + 50, std::nullopt);
  // Newest first; equal start times by id, higher first.
  EXPECT_EQ(ids(), (std::vector<int64_t>{same_start, cancelled, at_from}));
}

TEST_F(HistoryTest, RowCarriesTheStoredFiguresPaymentsByMethodInKeyOrder) {
  // The outer spaces are there to be trimmed: the reply joins both names with a single space.
  const int64_t c = customer("  سارا", "رضایی  ");
  const int64_t id = bill("settled", kFrom + 100, 3, c);
  segment(id, 3, "PS4 1", "دو نفره", kFrom + 100);
  // The figures 11 to 19 all differ, so two swapped columns show up. They do not add up either: a
  // total worked out anew from the parts would not be 17.
  exec("UPDATE sessions SET stopped_at=" + std::to_string(kFrom + 700) + ", settled_at=" + std::to_string(kFrom + 800) +
       ", play_seconds=11, play_amount=12, products_amount=13, services_amount=14, discount_amount=15, "
       "rounding_amount=16, total_amount=17, debt_amount=18, rental_amount=19, note='یادداشت' WHERE id=" +
       std::to_string(id));
  // Two cash rows add up to 150, the card row stays 30, and the wallet, having no row, answers 0.
  // Their created_at of 0 is far outside the period, which shows that the period selects bills and
  // not payments.
  exec("INSERT INTO payments (session_id, method, amount, created_at) VALUES (" + std::to_string(id) +
       ", 'cash', 100, 0), (" + std::to_string(id) + ", 'cash', 50, 0), (" + std::to_string(id) + ", 'card', 30, 0)");

  auto reply = h.raw("list_session_history", json{{"from", kFrom}, {"to", kTo}}.dump());
  ASSERT_TRUE(reply.ok) << reply.text;
  // ojson keeps the keys in the order of the text, which the comparison by dump below relies on.
  const ojson rows = ojson::parse(reply.text);
  ASSERT_EQ(rows.size(), 1u);
  const ojson expected = {{"id", id},
                          {"kind", "play"},
                          {"stationId", 3},
                          {"stationNames", "PS4 1"},
                          {"modeNames", "دو نفره"},
                          {"customerId", c},
                          {"customerName", "سارا رضایی"},
                          {"status", "settled"},
                          {"startedAt", kFrom + 100},
                          {"stoppedAt", kFrom + 700},
                          {"settledAt", kFrom + 800},
                          {"playSeconds", 11},
                          {"playAmount", 12},
                          {"productsAmount", 13},
                          {"servicesAmount", 14},
                          {"rentalAmount", 19},
                          {"discountAmount", 15},
                          {"roundingAmount", 16},
                          {"totalAmount", 17},
                          {"debtAmount", 18},
                          {"paidCash", 150},
                          {"paidCard", 30},
                          {"paidWallet", 0},
                          {"note", "یادداشت"}};
  EXPECT_EQ(rows[0].dump(), expected.dump());  // dump compares the key order too
}

TEST_F(HistoryTest, StationFilterFollowsMovedBillsAndNamesEveryStation) {
  // Played on station 1, moved to station 3 (the bill's station), back on a segment of 1 again.
  const int64_t moved = bill("settled", kFrom + 10, 3);
  segment(moved, 1, "PS5 1", "یک نفره", kFrom + 10);
  segment(moved, 3, "PS4 1", "یک نفره", kFrom + 700);
  segment(moved, 1, "PS5 1", "دو نفره", kFrom + 1400);
  // A second bill that stayed on one station; it must not appear when the filter asks for station
  // 1 or 3.
  const int64_t other = bill("settled", kFrom + 20, 2);
  segment(other, 2, "PS5 2", "یک نفره", kFrom + 20);

  EXPECT_EQ(ids({{"stationId", 1}}), (std::vector<int64_t>{moved}));
  EXPECT_EQ(ids({{"stationId", 3}}), (std::vector<int64_t>{moved}));
  EXPECT_EQ(ids({{"stationId", 2}}), (std::vector<int64_t>{other}));
  EXPECT_EQ(ids({{"stationId", 4}}), (std::vector<int64_t>{}));
  // A null filter means no filter, as if the key had been left out.
  EXPECT_EQ(ids({{"stationId", nullptr}, {"customerId", nullptr}}), (std::vector<int64_t>{other, moved}));

  // The filter picks the bill but does not narrow its names: asking for station 3 still lists
  // station 1. Three segments give two station names, because a repeated name is listed once, at
  // its first place. The mode names follow the same rule.
  const json row = history({{"stationId", 3}})[0];
  EXPECT_EQ(row["stationNames"], "PS5 1,PS4 1");
  EXPECT_EQ(row["modeNames"], "یک نفره,دو نفره");
}

TEST_F(HistoryTest, RentalsCounterSalesAndWalkInsHaveTheirOwnNames) {
  // With an empty last name the reply must not end in a space.
  const int64_t c = customer("علی", "");
  const int64_t rental = bill("settled", kFrom + 30, 6, c, "rental");
  // Without a station the id is null, but the names are empty strings.
  const int64_t sale = bill("settled", kFrom + 20, std::nullopt);
  const int64_t walk_in = bill("cancelled", kFrom + 10, 2);
  exec("UPDATE stations SET name='PC یک' WHERE id=6");  // the rental shows the current name

  const json rows = history();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["id"], rental);
  EXPECT_EQ(rows[0]["kind"], "rental");
  EXPECT_EQ(rows[0]["modeNames"], "کرایه بیرون");
  EXPECT_EQ(rows[0]["stationNames"], "PC یک");
  EXPECT_EQ(rows[0]["customerName"], "علی");
  EXPECT_EQ(rows[1]["id"], sale);
  EXPECT_EQ(rows[1]["stationId"], nullptr);
  EXPECT_EQ(rows[1]["stationNames"], "");
  EXPECT_EQ(rows[1]["modeNames"], "");
  EXPECT_EQ(rows[2]["id"], walk_in);
  EXPECT_EQ(rows[2]["customerId"], nullptr);
  EXPECT_EQ(rows[2]["customerName"], nullptr);
  // No payments were inserted, so the sums must be 0 and not null.
  for (const auto& row : rows)
    for (const char* key : {"paidCash", "paidCard", "paidWallet"}) EXPECT_EQ(row[key], 0) << key;

  // A rental has no segments: its own station finds it.
  EXPECT_EQ(ids({{"stationId", 6}}), (std::vector<int64_t>{rental}));
  EXPECT_EQ(ids({{"customerId", c}}), (std::vector<int64_t>{rental}));
  // The filters are combined: the customer has a bill and station 2 has one, but no bill meets
  // both.
  EXPECT_EQ(ids({{"customerId", c}, {"stationId", 2}}), (std::vector<int64_t>{}));
}

TEST_F(HistoryTest, AtMostTwoThousandRowsTheOldestCutOff) {
  // Counts i from 0 to 2000, which makes 2001 bills, one more than the limit, each starting a
  // second after the one before. All fit into the day, so only the limit can drop one.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO sessions (station_id, status, started_at, created_at) "
      "SELECT NULL, 'settled', " +
      std::to_string(kFrom) + " + i, 0 FROM n");
  const json rows = history();
  ASSERT_EQ(rows.size(), 2000u);
  EXPECT_EQ(rows.front()["startedAt"], kFrom + 2000);
  // The bill with i = 0 is the one missing; the list ends at i = 1.
  EXPECT_EQ(rows.back()["startedAt"], kFrom + 1);
}

TEST_F(HistoryTest, UnreadableStoredValueIsAReadFailureNotAWrongFigure) {
  const int64_t id = bill("settled", kFrom + 1, std::nullopt);
  // SQLite keeps 1.5 as a real number even in an integer column. One such value fails the whole
  // reply instead of being cut to 1 or having its row skipped.
  exec("UPDATE sessions SET total_amount=1.5 WHERE id=" + std::to_string(id));
  EXPECT_EQ(h.call_error("list_session_history", {{"from", kFrom}, {"to", kTo}}).rfind("خواندن سابقه ناموفق بود: ", 0),
            0u);
}

}  // namespace
}  // namespace tallyhub::testing
