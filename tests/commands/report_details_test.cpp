// The report figures of a period: sold items, best customers, walk-in and member totals,
// station usage valued by tariff with its play spans, and the wallet figures of the moment.
#include <gtest/gtest.h>

#include "commands/finance.hpp"
#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

constexpr int64_t kFrom = 1'750'000'000;
constexpr int64_t kTo = kFrom + 86'400;
constexpr int64_t kNow = kTo - 3'600;  // the period is still running

class ReportDetailsTest : public ::testing::Test {
 protected:
  json report(int64_t from = kFrom, int64_t to = kTo) {
    return h.call("get_report_details", {{"from", from}, {"to", to}});
  }
  static json spans(std::initializer_list<std::pair<int64_t, int64_t>> list) {
    json out = json::array();
    for (const auto& [s, e] : list) out.push_back({{"startedAt", s}, {"endedAt", e}});
    return out;
  }
  ScopedTimeZone tz{"UTC"};
  ScopedClock clock{kNow};
  CommandHarness h;
  BillRows db{h};
};

TEST_F(ReportDetailsTest, SegmentsAreClippedToThePeriodAndToNow) {
  // Station 1: a settled bill that began before the period.
  const int64_t early = db.bill({.station_id = 1, .started_at = kFrom - 600, .settled_at = kFrom + 600});
  db.segment(early, {.station_id = 1, .started_at = kFrom - 600, .ended_at = kFrom + 600});
  // Station 2: a running bill, its open segment counted up to now.
  const int64_t running = db.bill({.status = "running", .station_id = 2, .started_at = kNow - 1000});
  db.segment(running, {.station_id = 2, .station_name = "PS5 2", .started_at = kNow - 1000});
  // Station 3: a paused bill played twice there: one session, two spans.
  const int64_t paused = db.bill({.status = "paused", .station_id = 3, .started_at = kFrom + 1000});
  db.segment(paused, {.station_id = 3, .station_name = "PS4 1", .started_at = kFrom + 1000, .ended_at = kFrom + 1100});
  db.segment(paused, {.station_id = 3, .station_name = "PS4 1", .started_at = kFrom + 1200, .ended_at = kFrom + 1300});
  // A bill moved from station 4 to station 5: one session at each. Its closed segment on 5 says
  // it ends after now (the clock was set back): counted up to now only.
  const int64_t moved = db.bill({.status = "stopped", .station_id = 5, .started_at = kFrom + 2000});
  db.segment(moved, {.station_id = 4, .station_name = "PS4 2", .started_at = kFrom + 2000, .ended_at = kNow - 7200});
  db.segment(moved, {.station_id = 5, .station_name = "بیلیارد", .started_at = kNow - 7200, .ended_at = kNow + 500});
  // A cancelled bill never counts; a segment that ended before the period does not either.
  const int64_t cancelled = db.bill({.status = "cancelled", .station_id = 6, .started_at = kFrom});
  db.segment(cancelled, {.station_id = 6, .started_at = kFrom, .ended_at = kFrom + 5000});
  db.segment(early, {.station_id = 1, .started_at = kFrom - 900, .ended_at = kFrom - 600});

  const auto r = report();
  EXPECT_EQ(r["spans"], spans({{kFrom, kFrom + 600},
                               {kFrom + 1000, kFrom + 1100},
                               {kFrom + 1200, kFrom + 1300},
                               {kFrom + 2000, kNow - 7200},
                               {kNow - 7200, kNow},
                               {kNow - 1000, kNow}}));
  // At 3600 toman an hour the amount is one toman a second.
  EXPECT_EQ(r["stations"], (json{{{"stationId", 4},
                                  {"stationName", "PS4 2"},
                                  {"typeName", "PS4"},
                                  {"seconds", kNow - 7200 - kFrom - 2000},
                                  {"sessions", 1},
                                  {"amount", kNow - 7200 - kFrom - 2000}},
                                 {{"stationId", 5},
                                  {"stationName", "بیلیارد"},
                                  {"typeName", "بیلیارد"},
                                  {"seconds", 7200},
                                  {"sessions", 1},
                                  {"amount", 7200}},
                                 {{"stationId", 2},
                                  {"stationName", "PS5 2"},
                                  {"typeName", "PS5"},
                                  {"seconds", 1000},
                                  {"sessions", 1},
                                  {"amount", 1000}},
                                 {{"stationId", 1},
                                  {"stationName", "PS5 1"},
                                  {"typeName", "PS5"},
                                  {"seconds", 600},
                                  {"sessions", 1},
                                  {"amount", 600}},
                                 {{"stationId", 3},
                                  {"stationName", "PS4 1"},
                                  {"typeName", "PS4"},
                                  {"seconds", 200},
                                  {"sessions", 1},
                                  {"amount", 200}}}));
  // Five station sessions, four bills: the moved one is one bill over the period.
  EXPECT_EQ(r["stationBills"], 4);
  // Open bills add nothing to the settled figures.
  EXPECT_EQ(r["memberBills"], 0);
  EXPECT_EQ(r["walkInBills"], 1);

  // A period that ends before now: a segment running past `to` is counted up to `to`.
  const auto cut = report(kFrom, kFrom + 1250);
  EXPECT_EQ(cut["spans"], spans({{kFrom, kFrom + 600}, {kFrom + 1000, kFrom + 1100}, {kFrom + 1200, kFrom + 1250}}));
  EXPECT_EQ(cut["stations"][1]["stationId"], 3);
  EXPECT_EQ(cut["stations"][1]["seconds"], 150);
  EXPECT_EQ(cut["stations"][1]["amount"], 150);
}

TEST_F(ReportDetailsTest, EachStationIsRoundedOnceOnTheSumOfItsPieces) {
  struct Case {
    int64_t price_seconds;  // hourly price 1: the sum is the seconds
    int64_t amount;
  } cases[] = {{1799, 0}, {1800, 1}, {5399, 1}, {5400, 2}};
  for (const auto& c : cases) {
    CommandHarness fresh;
    BillRows rows{fresh};
    const int64_t bill = rows.bill({.station_id = 1, .started_at = kFrom});
    // Two pieces, each of which alone would round differently from their sum.
    const int64_t half = c.price_seconds / 2;
    rows.segment(bill, {.started_at = kFrom, .ended_at = kFrom + half, .hourly_price = 1});
    rows.segment(bill,
                 {.started_at = kFrom + 5000, .ended_at = kFrom + 5000 + c.price_seconds - half, .hourly_price = 1});
    const auto r = fresh.call("get_report_details", {{"from", kFrom}, {"to", kTo}});
    ASSERT_EQ(r["stations"].size(), 1u);
    EXPECT_EQ(r["stations"][0]["amount"], c.amount) << c.price_seconds;
    EXPECT_EQ(r["stations"][0]["seconds"], c.price_seconds);
  }
}

TEST_F(ReportDetailsTest, StationsWithEqualSecondsKeepTheOrderTheirFirstPieceWasMet) {
  for (const auto& [station, start] : {std::pair{5, kFrom + 10}, std::pair{2, kFrom + 20}, std::pair{3, kFrom + 30}}) {
    const int64_t bill = db.bill({.station_id = station, .started_at = start});
    db.segment(bill, {.station_id = station, .started_at = start, .ended_at = start + 100});
  }
  std::vector<int64_t> order;
  const auto r = report();
  for (const auto& s : r["stations"]) order.push_back(s["stationId"]);
  EXPECT_EQ(order, (std::vector<int64_t>{5, 2, 3}));
}

TEST_F(ReportDetailsTest, StationNamesFollowTheStationRowOrTheCopiedName) {
  db.exec("UPDATE stations SET name='کنسول قدیمی', active=0 WHERE id=1");
  const int64_t bill = db.bill({.station_id = 1, .started_at = kFrom});
  db.segment(bill, {.station_id = 1, .station_name = "PS5 1", .started_at = kFrom, .ended_at = kFrom + 50});
  // A station row that no longer exists: the first met copied name, no type.
  db.segment(bill, {.station_id = 99, .station_name = "اولی", .started_at = kFrom + 60, .ended_at = kFrom + 70});
  db.segment(bill, {.station_id = 99, .station_name = "دومی", .started_at = kFrom + 80, .ended_at = kFrom + 90});
  const auto r = report();
  EXPECT_EQ(r["stations"][0]["stationName"], "کنسول قدیمی");
  EXPECT_EQ(r["stations"][1]["stationName"], "اولی");
  EXPECT_EQ(r["stations"][1]["typeName"], "");
  EXPECT_EQ(r["stations"][1]["sessions"], 1);
  EXPECT_EQ(r["activeStations"], h.scalar("SELECT COUNT(*) FROM stations") - 1);
}

TEST_F(ReportDetailsTest, TariffValuesFollowTheLocalSpecialHours) {
  // 17:00 to 19:00 UTC on a day in the period, special hours 18:00 to midnight local.
  const int64_t day = kFrom - kFrom % 86'400;  // midnight UTC
  const int64_t start = day + 17 * 3600;
  const SegmentRow segment{.started_at = start,
                           .ended_at = start + 7200,
                           .hourly_price = 60000,
                           .special_hourly_price = 80000,
                           .special_enabled = true,
                           .special_start_minute = 1080,
                           .special_end_minute = 0};
  const int64_t bill = db.bill({.station_id = 1, .started_at = start});
  db.segment(bill, segment);
  struct Case {
    const char* zone;
    int64_t amount;
  } cases[] = {
      {"UTC", 60000 + 80000},           // one hour before the window, one inside
      {"Asia/Tehran", 2 * 80000},       // 20:30 to 22:30 local: all inside
      {"America/New_York", 2 * 60000},  // 13:00 to 15:00 local: all outside
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    const auto r = h.call("get_report_details", {{"from", day}, {"to", day + 86'400}});
    EXPECT_EQ(r["stations"][0]["amount"], c.amount) << c.zone;
  }
}

TEST_F(ReportDetailsTest, SoldItemsGroupOnKindIdAndNameOfIdlessItems) {
  db.exec("INSERT INTO product_categories (id, name) VALUES (9, 'حذف‌شده')");
  db.exec("UPDATE products SET category_id=9 WHERE id=2");
  db.exec("UPDATE products SET category_id=NULL WHERE id=2");  // the category went, as a deletion unlinks
  db.exec("UPDATE products SET category_id=2 WHERE id=1");     // moved: shown under the current one
  const int64_t a = db.bill({.settled_at = kFrom + 10});
  const int64_t b = db.bill({.settled_at = kFrom + 20});
  db.item(a, "product", 1, std::nullopt, "چیپس", 35000, 22000, 2);
  db.item(b, "product", 1, std::nullopt, "چیپس بزرگ", 40000, 22000, 1);  // renamed: one row, greater name
  db.item(a, "product", 2, std::nullopt, "پفک", 25000, 15000, 1);
  db.item(a, "service", std::nullopt, 1, "دسته اضافه", 20000, 0, 3);
  // Items without ids: told apart by name, and never merged with the item whose id reads "1".
  db.item(b, "product", std::nullopt, std::nullopt, "1", 1000, 0, 1);
  db.item(b, "service", std::nullopt, std::nullopt, "1", 500, 0, 1);
  // Items of open or cancelled bills are not sold.
  const int64_t open = db.bill({.status = "running", .station_id = 2});
  db.item(open, "product", 1, std::nullopt, "چیپس", 35000, 22000, 5);

  EXPECT_EQ(
      report()["items"],
      (json{{{"kind", "product"},
             {"name", "چیپس بزرگ"},
             {"category", "نوشیدنی سرد"},
             {"quantity", 3},
             {"revenue", 110000},
             {"cost", 66000}},
            {{"kind", "service"},
             {"name", "دسته اضافه"},
             {"category", ""},
             {"quantity", 3},
             {"revenue", 60000},
             {"cost", 0}},
            {{"kind", "product"},
             {"name", "پفک"},
             {"category", ""},
             {"quantity", 1},
             {"revenue", 25000},
             {"cost", 15000}},
            {{"kind", "product"}, {"name", "1"}, {"category", ""}, {"quantity", 1}, {"revenue", 1000}, {"cost", 0}},
            {{"kind", "service"}, {"name", "1"}, {"category", ""}, {"quantity", 1}, {"revenue", 500}, {"cost", 0}}}));
}

TEST_F(ReportDetailsTest, CustomersAreTheBestThirtyWithWalkInAndMemberTotals) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 32; ++i) ids.push_back(db.customer(100 + i, " نام" + std::to_string(i), "", ""));
  db.exec("UPDATE customers SET active=0 WHERE code=131");  // deactivated customers still count
  for (int i = 0; i < 32; ++i)
    db.bill({.customer_id = ids[i], .settled_at = kFrom + i, .play_seconds = 60, .total_amount = 1000 * (i + 1)});
  // Customer 0 ties customer 2 on amount with more bills: the number of bills breaks the tie,
  // and customer 1 is the one left out.
  db.bill({.customer_id = ids[0], .settled_at = kFrom + 50, .play_seconds = 30, .total_amount = 2000});
  db.bill({.settled_at = kFrom + 60, .total_amount = 7000});
  db.bill({.station_id = std::nullopt, .settled_at = kFrom + 70, .total_amount = 3000});
  db.bill({.status = "cancelled", .customer_id = ids[5], .settled_at = kFrom + 80, .total_amount = 99999});

  const auto r = report();
  ASSERT_EQ(r["customers"].size(), 30u);
  EXPECT_EQ(r["customers"][0], (json{{"customerId", ids[31]},
                                     {"code", 131},
                                     {"name", "نام31"},
                                     {"bills", 1},
                                     {"playSeconds", 60},
                                     {"amount", 32000}}));
  EXPECT_EQ(r["customers"][28]["customerId"], ids[3]);
  EXPECT_EQ(r["customers"][29]["customerId"], ids[0]);
  EXPECT_EQ(r["customers"][29]["bills"], 2);
  EXPECT_EQ(r["walkInBills"], 2);
  EXPECT_EQ(r["walkInAmount"], 10000);
  EXPECT_EQ(r["memberBills"], 33);
  EXPECT_EQ(r["memberAmount"], 1000 * 32 * 33 / 2 + 2000);
  EXPECT_EQ(r["memberCount"], 32);
}

TEST_F(ReportDetailsTest, WalletCreditAndDebtorsDescribeTheMomentWhateverThePeriod) {
  const int64_t rich = db.customer(100, "علی", "رضایی", "0912");
  const int64_t even = db.customer(101, "مینا");
  const int64_t small_debt = db.customer(102, "رضا", "", "0935");
  const int64_t big_debt = db.customer(103, "سارا", "کریمی", "0936");
  db.exec("UPDATE customers SET active=0 WHERE code IN (100, 103)");
  db.wallet(rich, 200000, "charge", "cash", kFrom - 86'400 * 30);
  db.wallet(rich, -50000, "payment", std::nullopt, kFrom);
  db.wallet(even, 10000, "gift", std::nullopt, kFrom);
  db.wallet(even, -10000, "payment", std::nullopt, kFrom);
  db.wallet(small_debt, -3000, "debt", std::nullopt, kFrom);
  db.wallet(big_debt, -90000, "debt", std::nullopt, kFrom);
  db.wallet(big_debt, 20000, "charge", "card", kFrom);

  // A period wholly in the future: nothing of the period, the moment's figures all the same.
  const auto r = report(kTo + 86'400, kTo + 2 * 86'400);
  EXPECT_EQ(r["walletCredit"], 150000);
  EXPECT_EQ(
      r["debtors"],
      (json{{{"customerId", big_debt}, {"code", 103}, {"name", "سارا کریمی"}, {"phone", "0936"}, {"balance", -70000}},
            {{"customerId", small_debt}, {"code", 102}, {"name", "رضا"}, {"phone", "0935"}, {"balance", -3000}}}));
  EXPECT_EQ(r["activeStations"], h.scalar("SELECT COUNT(*) FROM stations WHERE active=1"));
  for (const char* list : {"items", "customers", "stations", "spans"}) EXPECT_EQ(r[list], json::array()) << list;
  for (const char* total : {"walkInBills", "walkInAmount", "memberBills", "memberAmount", "memberCount"})
    EXPECT_EQ(r[total], 0) << total;

  EXPECT_EQ(reply_keys(h, "get_report_details", json{{"from", kFrom}, {"to", kTo}}.dump()),
            (std::vector<std::string>{"items", "customers", "walkInBills", "walkInAmount", "memberBills",
                                      "memberAmount", "memberCount", "stations", "stationBills", "activeStations",
                                      "spans", "walletCredit", "debtors"}));
}

}  // namespace
}  // namespace tallyhub::testing

namespace tallyhub::commands {
namespace {

TEST(FinishStationUsage, RoundsOnceSortsStablyAndKeepsAnAmountBeyond64Bits) {
  const std::vector<StationAccumulator> stations = {
      {1, "a", "t", 100, 1799, {7}}, {2, "b", "t", 300, 5400, {8, 9}}, {3, "c", "t", 100, -1800, {}}};
  auto done = finish_station_usage(stations);
  ASSERT_TRUE(done.ok());
  ASSERT_EQ(done->size(), 3u);
  EXPECT_EQ((*done)[0].station_id, 2);
  EXPECT_EQ((*done)[0].amount, 2);
  EXPECT_EQ((*done)[0].sessions, 2);
  EXPECT_EQ((*done)[1].station_id, 1);
  EXPECT_EQ((*done)[1].amount, 0);
  EXPECT_EQ((*done)[2].amount, 0);  // (−1800 + 1800) / 3600

  const __int128 huge = static_cast<__int128>(INT64_MAX) * 3600 * 2;
  auto wide = finish_station_usage({{1, "a", "t", 1, huge, {1}}});
  ASSERT_TRUE(wide.ok());
  EXPECT_TRUE((*wide)[0].amount.value == static_cast<__int128>(INT64_MAX) * 2);
}

}  // namespace
}  // namespace tallyhub::commands
