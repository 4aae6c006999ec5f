// A bill computed from its rows alone: no database, the rental grace handed in with the rows.
#include "billing/bill.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_db.hpp"

namespace tallyhub::billing {
namespace {

constexpr int64_t kStart = 1'767'261'600;  // 2026-01-01 10:00 UTC

// An empty `to` makes a segment that is still being played, priced up to the `now` given to
// compute_bill.
BillSegment segment(int64_t from, std::optional<int64_t> to, int64_t hourly) {
  BillSegment s;
  s.station_id = 1;
  s.span = TariffSpan{.started_at = from, .ended_at = to, .hourly_price = hourly};
  return s;
}

TEST(BillFromRows, FiguresComeFromTheRowsAndTheGraceHandedIn) {
  // Pricing splits play at local midnight, so the zone is pinned to keep the result independent of
  // the machine.
  testing::ScopedTimeZone utc("UTC");
  struct Case {
    const char* what;
    BillRows rows;
    int64_t now;
    int64_t play_seconds, play_amount, products, services, rental, total, paid, current_rate;
  };
  // One closed segment is followed by an open one at double the price, so the current rate must
  // come from the second. The 5000 paid is reported on its own and not taken off the total: 120 +
  // 70000 + 20000 stays 90120.
  const BillRows running{
      .session =
          {.id = 1, .station_id = 1, .status = "running", .limit_kind = "open", .started_at = kStart, .kind = "play"},
      .segments = {segment(kStart, kStart + 60, 3600), segment(kStart + 60, std::nullopt, 7200)},
      .items = {{.kind = "product", .unit_price = 35000, .quantity = 2},
                {.kind = "service", .unit_price = 20000, .quantity = 1}},
      .payments = {{.method = "cash", .amount = 5000}}};
  // The stored figures differ on purpose from what the same segments would give (90 seconds, 120).
  // Products and services are still summed from the items, so the total of 999 is the stored one
  // and not a sum of the parts.
  BillRows settled = running;
  settled.session.status = "settled";
  settled.session.play_seconds = 10;
  settled.session.play_amount = 777;
  settled.session.total_amount = 999;
  BillRows rental{.session = {.id = 2,
                              .station_id = 3,
                              .status = "running",
                              .limit_kind = "open",
                              .started_at = kStart,
                              .kind = "rental",
                              .rental_days = 1,
                              .rental_daily_price = 700000},
                  .rental_grace_minutes = 60};
  BillRows rental_short_grace = rental;
  rental_short_grace.rental_grace_minutes = 10;
  // Half an hour past one rented day. A grace of 60 minutes covers it and one day is charged,
  // 700000; a grace of 10 does not, so a second day is added, 1400000.
  const int64_t a_day_and_half_an_hour = kStart + 86400 + 1800;
  const Case cases[] = {
      // 60 s at 1 toman a second, 30 s at 2: 120 toman; items 70 000 + 20 000.
      {"running", running, kStart + 90, 90, 120, 70000, 20000, 0, 90120, 5000, 7200},
      {"settled: the stored figures", settled, kStart + 90, 10, 777, 70000, 20000, 0, 999, 5000, 0},
      {"rental back within the grace", rental, a_day_and_half_an_hour, 0, 0, 0, 0, 700000, 700000, 0, 0},
      {"rental back after the grace", rental_short_grace, a_day_and_half_an_hour, 0, 0, 0, 0, 1400000, 1400000, 0, 0},
  };
  for (const Case& c : cases) {
    auto b = compute_bill(c.rows, c.now);
    // Stops the whole test on a failed result, because the lines below dereference it. The later
    // checks only record a mismatch and go on, with the case name attached.
    ASSERT_TRUE(b.ok()) << c.what << ": " << b.error();
    EXPECT_EQ(b->play_seconds, c.play_seconds) << c.what;
    EXPECT_EQ(b->play_amount, c.play_amount) << c.what;
    EXPECT_EQ(b->products_amount, c.products) << c.what;
    EXPECT_EQ(b->services_amount, c.services) << c.what;
    EXPECT_EQ(b->rental_amount, c.rental) << c.what;
    EXPECT_EQ(b->total_amount, c.total) << c.what;
    EXPECT_EQ(b->paid_amount, c.paid) << c.what;
    EXPECT_EQ(b->current_rate, c.current_rate) << c.what;
  }
}

}  // namespace
}  // namespace tallyhub::billing
