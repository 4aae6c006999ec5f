// Plain station usage totals: one aggregate over the segments, with the two ways in which it
// differs from the report's station usage kept on purpose.
#include <gtest/gtest.h>

#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

constexpr int64_t kFrom = 1'750'000'000;
constexpr int64_t kTo = kFrom + 86'400;
constexpr int64_t kNow = kTo - 3'600;

class StationUsageTest : public ::testing::Test {
 protected:
  json usage(int64_t from = kFrom, int64_t to = kTo) {
    return h.call("get_station_usage", {{"from", from}, {"to", to}});
  }
  ScopedClock clock{kNow};
  CommandHarness h;
  BillRows db{h};
};

TEST_F(StationUsageTest, CountsSecondsInThePeriodAndDistinctBillsPerStation) {
  const int64_t early = db.bill({.station_id = 1, .started_at = kFrom - 600});
  db.segment(early, {.station_id = 1, .started_at = kFrom - 600, .ended_at = kFrom + 600});
  const int64_t running = db.bill({.status = "running", .station_id = 2, .started_at = kNow - 1000});
  db.segment(running, {.station_id = 2, .started_at = kNow - 1000});
  const int64_t paused = db.bill({.status = "paused", .station_id = 3, .started_at = kFrom + 1000});
  db.segment(paused, {.station_id = 3, .started_at = kFrom + 1000, .ended_at = kFrom + 1100});
  db.segment(paused, {.station_id = 3, .started_at = kFrom + 1200, .ended_at = kFrom + 1300});
  const int64_t moved = db.bill({.status = "stopped", .station_id = 4, .started_at = kFrom + 2000});
  db.segment(moved, {.station_id = 1, .started_at = kFrom + 2000, .ended_at = kFrom + 2100});
  db.segment(moved, {.station_id = 4, .started_at = kFrom + 2100, .ended_at = kFrom + 2200});
  const int64_t cancelled = db.bill({.status = "cancelled", .station_id = 6, .started_at = kFrom});
  db.segment(cancelled, {.station_id = 6, .started_at = kFrom, .ended_at = kFrom + 5000});

  EXPECT_EQ(usage(), (json{{{"stationId", 2}, {"stationName", "PS5 2"}, {"seconds", 1000}, {"sessions", 1}},
                           {{"stationId", 1}, {"stationName", "PS5 1"}, {"seconds", 700}, {"sessions", 2}},
                           {{"stationId", 3}, {"stationName", "PS4 1"}, {"seconds", 200}, {"sessions", 1}},
                           {{"stationId", 4}, {"stationName", "PS4 2"}, {"seconds", 100}, {"sessions", 1}}}));
  EXPECT_EQ(usage(kTo + 10, kTo + 20), json::array());
  // A segment running past `to` counts up to `to`.
  EXPECT_EQ(usage(kFrom, kFrom + 1250),
            (json{{{"stationId", 1}, {"stationName", "PS5 1"}, {"seconds", 600}, {"sessions", 1}},
                  {{"stationId", 3}, {"stationName", "PS4 1"}, {"seconds", 150}, {"sessions", 1}}}));
  // An inverted period still lets a segment through that began before `to` and ends after `from`.
  EXPECT_EQ(usage(kFrom + 1050, kFrom + 1010),
            (json{{{"stationId", 3}, {"stationName", "PS4 1"}, {"seconds", 0}, {"sessions", 1}}}));
}

TEST_F(StationUsageTest, KeepsStoredEndsAndTheGreatestCopiedNameUnlikeTheReport) {
  // A closed segment stored to end after now (the clock was set back).
  const int64_t bill = db.bill({.status = "stopped", .station_id = 1, .started_at = kNow - 100});
  db.segment(bill, {.station_id = 1, .started_at = kNow - 100, .ended_at = kNow + 400});
  // A station row that no longer exists, its segments carrying two copied names.
  const int64_t gone = db.bill({.station_id = 2, .started_at = kFrom});
  db.segment(gone, {.station_id = 99, .station_name = "الف", .started_at = kFrom, .ended_at = kFrom + 10});
  db.segment(gone, {.station_id = 99, .station_name = "ب", .started_at = kFrom + 20, .ended_at = kFrom + 30});

  const auto totals = usage();
  EXPECT_EQ(totals[0], (json{{"stationId", 1}, {"stationName", "PS5 1"}, {"seconds", 500}, {"sessions", 1}}));
  EXPECT_EQ(totals[1], (json{{"stationId", 99}, {"stationName", "ب"}, {"seconds", 20}, {"sessions", 1}}));

  const auto report = h.call("get_report_details", {{"from", kFrom}, {"to", kTo}});
  EXPECT_EQ(report["stations"][0]["seconds"], 100);
  EXPECT_EQ(report["stations"][1]["stationName"], "الف");
}

}  // namespace
}  // namespace tallyhub::testing
