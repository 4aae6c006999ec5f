// The board: every active station in board order with its open bill computed at one instant,
// today's settled takings; a bill that cannot be computed fails its own card only.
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
  EXPECT_EQ(
      r.text,
      R"({"stations":[{"id":1,"number":1,"name":"PS5 1","stationTypeId":1,"typeName":"PS5",)"
      R"("icon":"gamepad","rentalDailyPrice":1200000,"session":null,"sessionError":null}],"todayTotal":0,"todayCount":0,)"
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

TEST_F(BoardTest, ABillThatCannotBeComputedFailsOnlyItsOwnCard) {
  const int64_t fine = bill("running", 1, kNow - 60);
  segment(fine, kNow - 60, std::nullopt, 80000);
  // Priced before tariffs had their bound: running since 1970 at 10^15 an hour, its play passes
  // 64 bits; beside it, items past 64 bits.
  const int64_t old_tariff = bill("running", 2, 0);
  segment(old_tariff, 0, std::nullopt, 1'000'000'000'000'000, 0, 0, 0, 0, 2);
  const int64_t items = bill("paused", 3, kNow - 60);
  item(items, "product", INT64_MAX, 2, kNow);

  const json b = board();
  const auto station = [&](int64_t id) {
    for (const json& s : b["stations"])
      if (s["id"] == id) return s;
    return json();
  };
  EXPECT_EQ(b["stations"].size(), 8u);
  EXPECT_EQ(station(1)["session"]["id"], fine);
  EXPECT_EQ(station(1)["sessionError"], nullptr);
  EXPECT_EQ(station(5)["sessionError"], nullptr);
  const json& broken = station(2);
  EXPECT_EQ(broken["session"], nullptr);
  EXPECT_EQ(
      broken["sessionError"],
      (json{{"sessionId", old_tariff},
            {"message", "صورت\u200cحساب شماره " + of(old_tariff) + " ایستگاه «PS5 2» را نمی\u200cتوان محاسبه کرد: " +
                            std::string(billing::kAmountTooLarge) + "؛ آن را لغو کنید تا ایستگاه آزاد شود"}}));
  EXPECT_EQ(station(3)["sessionError"]["sessionId"], items);

  // Cancelling by the card's bill id frees the station; the rest of the board never moved.
  EXPECT_TRUE(h.call("cancel_session", {{"sessionId", old_tariff}}).is_null());
  EXPECT_EQ(status(old_tariff), "cancelled");
  EXPECT_TRUE(h.call("cancel_session", {{"sessionId", items}}).is_null());
  const json after = board();
  for (const json& s : after["stations"]) EXPECT_EQ(s["sessionError"], nullptr) << s.dump();
  EXPECT_EQ(after["stations"][0]["session"]["id"], fine);
}

TEST_F(BoardTest, AFailedReadingStillFailsTheBoard) {
  const int64_t fine = bill("running", 1, kNow - 60);
  segment(fine, kNow - 60, std::nullopt, 80000);
  exec("DROP TABLE session_items");
  EXPECT_EQ(h.call_error("get_board", {{"dayStart", 0}}).rfind("خواندن اقلام صورت\u200cحساب ناموفق بود", 0), 0u);
}

// A day's takings past 64 bits are added in 128 and answered exactly: the board never fails on a
// sum.
TEST_F(BoardTest, TakingsPast64BitsAreAddedExactly) {
  for (int i = 0; i < 2; ++i)
    exec(
        "INSERT INTO sessions (status, started_at, created_at, settled_at, total_amount) VALUES ('settled', 0, 0, 1, " +
        std::to_string(INT64_MAX) + ")");
  const commands::Response reply = h.raw("get_board", R"({"dayStart":0})");
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_NE(reply.text.find("\"todayTotal\":18446744073709551614,"), std::string::npos) << reply.text;
}

}  // namespace
}  // namespace tallyhub::testing
