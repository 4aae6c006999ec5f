// The board: every active station in board order with its open bill computed at one instant,
// today's settled takings, and all-or-nothing failure.
#include <gtest/gtest.h>

#include "billing/money.hpp"
#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

constexpr int64_t kNow = 1740817800;

class BoardTest : public BillFixture {
 protected:
  json board(int64_t day_start = kNow - 43200) { return h.call("get_board", {{"dayStart", day_start}}); }

  ScopedTimeZone zone_{"Asia/Tehran"};
  ScopedClock clock_{kNow};
};

TEST_F(BoardTest, StationsInBoardOrderWithTheirOpenBills) {
  // Put the PCs (type 4) first and drop one PS4.
  exec("UPDATE station_types SET sort_order = 0 WHERE id = 4");
  exec("UPDATE stations SET active = 0 WHERE id = 4");
  exec("UPDATE stations SET rental_daily_price = 900000 WHERE id = 1");
  const int64_t running = bill("running", 1, kNow - 3600);
  segment(running, kNow - 3600, std::nullopt, 80000);
  const int64_t paused = bill("paused", 3, kNow - 7200);
  segment(paused, kNow - 7200, kNow - 3600, 60000, 0, 0, 0, 0, 3);
  bill("settled", 2, kNow - 7200);  // closed: not on the board

  const json b = board();
  std::vector<int64_t> ids;
  for (const auto& s : b["stations"]) ids.push_back(s["id"]);
  EXPECT_EQ(ids, (std::vector<int64_t>{6, 7, 8, 1, 2, 3, 5}));
  EXPECT_EQ(b["now"], kNow);

  const json& ps5 = b["stations"][3];
  EXPECT_EQ(ps5["number"], 1);
  EXPECT_EQ(ps5["name"], "PS5 1");
  EXPECT_EQ(ps5["stationTypeId"], 1);
  EXPECT_EQ(ps5["typeName"], "PS5");
  EXPECT_EQ(ps5["icon"], "gamepad");
  EXPECT_EQ(ps5["rentalDailyPrice"], 900000);
  EXPECT_EQ(ps5["session"]["id"], running);
  EXPECT_EQ(ps5["session"]["playAmount"], 80000);
  EXPECT_EQ(ps5["session"]["computedAt"], kNow);

  EXPECT_EQ(b["stations"][4]["session"], nullptr);
  EXPECT_EQ(b["stations"][4]["rentalDailyPrice"], 1200000);  // the type's price
  const json& ps4 = b["stations"][5];
  EXPECT_EQ(ps4["session"]["status"], "paused");
  EXPECT_EQ(ps4["session"]["playAmount"], 60000);
  EXPECT_EQ(ps4["session"]["computedAt"], kNow);
}

TEST_F(BoardTest, KeysKeepTheirOrder) {
  exec("DELETE FROM stations WHERE id > 1");
  auto r = h.raw("get_board", R"({"dayStart":0})");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, R"({"stations":[{"id":1,"number":1,"name":"PS5 1","stationTypeId":1,"typeName":"PS5",)"
                    R"("icon":"gamepad","rentalDailyPrice":1200000,"session":null}],"todayTotal":0,"todayCount":0,)"
                    R"("now":)" +
                        std::to_string(kNow) + "}");
}

TEST_F(BoardTest, TodaysTakingsCountSettledBillsFromDayStart) {
  const int64_t day_start = kNow - 43200;
  auto settled = [&](int64_t at, int64_t total, const std::string& kind = "'play'",
                     const std::string& station = "NULL") {
    exec("INSERT INTO sessions (station_id, status, kind, started_at, created_at, settled_at, total_amount) VALUES (" +
         station + ", 'settled', " + kind + ", 0, 0, " + std::to_string(at) + ", " + std::to_string(total) + ")");
  };
  EXPECT_EQ(board(day_start)["todayTotal"], 0);
  EXPECT_EQ(board(day_start)["todayCount"], 0);
  settled(day_start - 1, 1000);  // yesterday
  settled(day_start, 20000);     // at the bound
  settled(kNow, 30000, "'rental'", "5");
  settled(kNow + 86400, 400000);  // later days count too: only the lower bound is tested
  exec("INSERT INTO sessions (status, started_at, created_at, settled_at, total_amount) VALUES ('cancelled', 0, 0, " +
       std::to_string(kNow) + ", 5)");
  const json b = board(day_start);
  EXPECT_EQ(b["todayTotal"], 450000);
  EXPECT_EQ(b["todayCount"], 3);
  EXPECT_EQ(board(kNow + 10 * 86400)["todayTotal"], 0);
}

TEST_F(BoardTest, OneBillThatCannotBeComputedFailsTheWholeBoard) {
  const int64_t fine = bill("running", 1, kNow - 60);
  segment(fine, kNow - 60, std::nullopt, 80000);
  const int64_t broken = bill("running", 2, kNow - 60);
  item(broken, "product", INT64_MAX, 2, kNow);
  EXPECT_EQ(h.call_error("get_board", {{"dayStart", 0}}), billing::kAmountTooLarge);
}

TEST_F(BoardTest, TakingsThatOverflowAreRefused) {
  for (int i = 0; i < 2; ++i)
    exec(
        "INSERT INTO sessions (status, started_at, created_at, settled_at, total_amount) VALUES ('settled', 0, 0, 1, " +
        std::to_string(INT64_MAX) + ")");
  EXPECT_EQ(h.call_error("get_board", {{"dayStart", 0}}), "خواندن درآمد امروز ناموفق بود: رقمی از حد مجاز بزرگ\u200cتر شد (\u2066integer overflow\u2069)");
}

}  // namespace
}  // namespace tallyhub::testing
