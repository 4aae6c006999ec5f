// Pricing of play: per-second charges split at local midnight and at special-hours edges,
// one rounding per bill, limits and rounding to a step.
#include "billing/tariff.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_db.hpp"

namespace tallyhub::billing {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t utc(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi = 0, int64_t s = 0) {
  return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// Wall time at +03:30 (Tehran today) on 2025-03-01 plus `day` days.
int64_t tehran(int64_t h, int64_t mi = 0, int64_t s = 0, int64_t day = 0) {
  return utc(2025, 3, 1 + day, h, mi, s) - 12600;
}

TariffSpan span(int64_t from, std::optional<int64_t> to, int64_t hourly, int64_t special = 0, int64_t start_minute = 0,
                int64_t end_minute = 0, bool enabled = true) {
  TariffSpan s;
  s.started_at = from;
  s.ended_at = to;
  s.hourly_price = hourly;
  s.special_hourly_price = special;
  s.special_enabled = enabled;
  s.special_start_minute = start_minute;
  s.special_end_minute = end_minute;
  return s;
}

struct SegmentCase {
  const char* what;
  TariffSpan span;
  int64_t now;
  __int128 sum;
};

class FixedZonePricing : public ::testing::TestWithParam<const char*> {
 protected:
  testing::ScopedTimeZone zone_{GetParam()};
};

TEST_P(FixedZonePricing, SegmentSums) {
  const int64_t now = tehran(12);
  const std::vector<SegmentCase> cases = {
      {"evening window 17:30-19:00", span(tehran(17, 30), tehran(19), 80000, 100000, 1080, 0), now,
       __int128{1800} * 80000 + __int128{3600} * 100000},
      {"window ending at midnight, 23:00-01:00", span(tehran(23), tehran(1, 0, 0, 1), 80000, 100000, 1080, 0), now,
       __int128{3600} * 100000 + __int128{3600} * 80000},
      {"window wrapping midnight, 21:00-07:00", span(tehran(21), tehran(7, 0, 0, 1), 60000, 40000, 1320, 360), now,
       __int128{3600} * 60000 + __int128{8 * 3600} * 40000 + __int128{3600} * 60000},
      {"start equals end", span(tehran(18), tehran(18), 80000, 100000, 1080, 0), now, 0},
      {"start after end", span(tehran(19), tehran(18), 80000), now, 0},
      {"open span runs to now", span(tehran(10), std::nullopt, 3600), tehran(11), 3600 * 3600},
      {"open span starting after now", span(tehran(13), std::nullopt, 3600), tehran(12), 0},
      {"enabled window with equal edges never applies", span(tehran(9), tehran(11), 3600, 7200, 600, 600), now,
       __int128{7200} * 3600},
      {"disabled window never applies", span(tehran(17), tehran(19), 3600, 7200, 1080, 0, false), now,
       __int128{7200} * 3600},
      {"17:59:59 is outside the window", span(tehran(17, 59, 59), tehran(18), 3600, 7200, 1080, 0), now, 3600},
      {"18:00:00 is inside (start edge)", span(tehran(18), tehran(18, 0, 1), 3600, 7200, 1080, 0), now, 7200},
      {"23:59:59 is inside", span(tehran(23, 59, 59), tehran(0, 0, 0, 1), 3600, 7200, 1080, 0), now, 7200},
      {"00:00:00 is outside again", span(tehran(0, 0, 0, 1), tehran(0, 0, 1, 1), 3600, 7200, 1080, 0), now, 3600},
      {"begins on the start edge: all special", span(tehran(18), tehran(19), 3600, 7200, 1080, 1200), now,
       __int128{7200} * 3600},
      {"begins on the end edge: all regular", span(tehran(20), tehran(21), 3600, 7200, 1080, 1200), now,
       __int128{3600} * 3600},
      {"two days across two windows", span(tehran(12), tehran(12, 0, 0, 2), 3600, 7200, 1080, 1200), now,
       __int128{44 * 3600} * 3600 + __int128{4 * 3600} * 7200},
      {"across local midnight without a window", span(tehran(23), tehran(2, 0, 0, 1), 3600, 0, 0, 0, false), now,
       __int128{3 * 3600} * 3600},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(price_segment(c.span, c.now) == c.sum)
        << c.what << ": got " << static_cast<long long>(price_segment(c.span, c.now));
  }
}

TEST_P(FixedZonePricing, WorkedExamplesRoundOncePerBill) {
  const int64_t now = tehran(12);
  EXPECT_EQ(price_spans({span(tehran(17, 30), tehran(19), 80000, 100000, 1080, 0)}, now), 140000);
  EXPECT_EQ(price_spans({span(tehran(23), tehran(1, 0, 0, 1), 80000, 100000, 1080, 0)}, now), 180000);
  EXPECT_EQ(price_spans({span(tehran(21), tehran(7, 0, 0, 1), 60000, 40000, 1320, 360)}, now), 440000);
}

TEST_P(FixedZonePricing, RateAtFollowsTheWindowOnly) {
  const auto s = span(tehran(10), tehran(11), 80000, 100000, 1320, 360);
  EXPECT_EQ(rate_at(s, tehran(21, 59, 59)), 80000);
  EXPECT_EQ(rate_at(s, tehran(22)), 100000);
  EXPECT_EQ(rate_at(s, tehran(5, 59, 59, 1)), 100000);
  EXPECT_EQ(rate_at(s, tehran(6, 0, 0, 1)), 80000);
  // The span's own interval is not looked at.
  EXPECT_EQ(rate_at(s, tehran(23, 0, 0, 5)), 100000);
  EXPECT_EQ(rate_at(span(0, 1, 80000, 100000, 600, 600), tehran(10)), 80000);
}

TEST_P(FixedZonePricing, SpecialEdgeInsideAPausedStretch) {
  // Played 17:00-17:50, paused over the 18:00 edge, resumed 18:20-19:00: nothing is charged
  // for the pause and each stretch keeps the side of the edge it was played on.
  const std::vector<TariffSpan> bill = {span(tehran(17), tehran(17, 50), 60000, 120000, 1080, 0),
                                        span(tehran(18, 20), tehran(19), 60000, 120000, 1080, 0)};
  EXPECT_EQ(price_spans(bill, tehran(20)), 50000 + 80000);
}

INSTANTIATE_TEST_SUITE_P(Zones, FixedZonePricing, ::testing::Values("<+0330>-03:30", "Asia/Tehran"));

TEST(Rounding, HalfRoundsUpAndBillsRoundOnce) {
  const int64_t now = 1000000;
  EXPECT_EQ(price_spans({span(0, 17, 100)}, now), 0);
  EXPECT_EQ(price_spans({span(0, 18, 100)}, now), 1);
  EXPECT_EQ(price_spans({span(0, 18, 100), span(100, 118, 100)}, now), 1);
  EXPECT_EQ(price_spans({}, now), 0);
}

TEST(Rounding, HugeSumsAreNotLostButDoNotFit64Bits) {
  // Two stored values whose product passes 64 bits: the wide sum keeps it exactly.
  const auto s = span(0, 86400 * 365, INT64_MAX / 2);
  EXPECT_TRUE(price_segment(s, 0) == static_cast<__int128>(INT64_MAX / 2) * (86400 * 365));
  EXPECT_FALSE(rounded_play_amount({s}, 0).has_value());
  EXPECT_EQ(price_spans({s}, 0), INT64_MAX);
  EXPECT_EQ(rounded_play_amount({span(0, 3600, 80000)}, 0), 80000);
}

TEST(DaylightSaving, BerlinDaysOf23And25Hours) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  // 2025-03-30 02:00 CET → 03:00 CEST; 2025-10-26 03:00 CEST → 02:00 CET. Play is charged by the
  // seconds that really passed, not by the wall clock.
  const int64_t spring_from = utc(2025, 3, 29, 23);  // 00:00 local
  const int64_t spring_to = utc(2025, 3, 30, 22);    // 00:00 local of the next day
  EXPECT_TRUE(price_segment(span(spring_from, spring_to, 3600), 0) == __int128{23 * 3600} * 3600);
  const int64_t autumn_from = utc(2025, 10, 25, 22);  // 00:00 local
  const int64_t autumn_to = utc(2025, 10, 26, 23);    // 00:00 local of the next day
  EXPECT_TRUE(price_segment(span(autumn_from, autumn_to, 3600), 0) == __int128{25 * 3600} * 3600);

  // Window 18:00-24:00 on the day after the change uses the summer offset (16:00-22:00 UTC).
  const auto evening = span(utc(2025, 3, 31, 15), utc(2025, 3, 31, 17), 3600, 7200, 1080, 0);
  EXPECT_TRUE(price_segment(evening, 0) == __int128{3600} * 3600 + __int128{3600} * 7200);
  EXPECT_EQ(rate_at(evening, utc(2025, 3, 31, 16)), 7200);
  EXPECT_EQ(rate_at(evening, utc(2025, 1, 31, 16)), 3600);  // 17:00 local in winter

  // A stretch across the change: the window opens at 18:00 on the summer clock (16:00Z),
  // not an hour late as it would with the winter offset carried over from midnight.
  const auto over_change = span(utc(2025, 3, 29, 23), utc(2025, 3, 30, 19), 3600, 7200, 1080, 0);
  // Pieces: 23:00Z-01:00Z (to the change) and 01:00Z-16:00Z regular, 16:00Z-19:00Z special.
  EXPECT_TRUE(price_segment(over_change, 0) == __int128{17 * 3600} * 3600 + __int128{3 * 3600} * 7200);
  EXPECT_EQ(rate_at(over_change, utc(2025, 3, 30, 16)), 7200);
  // Autumn: the window 18:00-24:00 CET of the change day is 17:00Z-23:00Z.
  const auto autumn_day = span(utc(2025, 10, 25, 22), utc(2025, 10, 26, 23), 3600, 7200, 1080, 0);
  EXPECT_TRUE(price_segment(autumn_day, 0) == __int128{19 * 3600} * 3600 + __int128{6 * 3600} * 7200);
}

TEST(DaylightSaving, TehranBefore2022) {
  testing::ScopedTimeZone zone("Asia/Tehran");
  // 2021-03-22 00:00 +03:30 became 01:00 +04:30; the window 22:00-06:00 follows local time.
  const int64_t t = utc(2021, 3, 21, 20, 30);  // 00:00 +03:30, just at the change
  EXPECT_EQ(local_second_of_day(t - 1), 86399);
  EXPECT_EQ(local_second_of_day(t), 3600);
  EXPECT_EQ(local_second_of_day(utc(2021, 6, 1, 17, 30)), 22 * 3600);
}

struct LimitCase {
  const char* what;
  std::string kind;
  std::optional<int64_t> value;
  std::vector<TariffSpan> spans;
  std::optional<int64_t> covered;
};

TEST(Limits, PriceWithinLimit) {
  const int64_t now = 100000;
  const std::vector<LimitCase> cases = {
      {"no value", "duration", std::nullopt, {span(0, 3600, 3600)}, std::nullopt},
      {"open", "open", 3600, {span(0, 3600, 3600)}, std::nullopt},
      {"unknown kind", "Duration", 3600, {span(0, 3600, 3600)}, std::nullopt},
      {"amount, no spans", "amount", 5000, {}, 0},
      {"amount below play", "amount", 2000, {span(0, 3600, 3600)}, 2000},
      {"amount above play", "amount", 9000, {span(0, 3600, 3600)}, 3600},
      {"duration, no spans", "duration", 3600, {}, 0},
      {"duration of zero", "duration", 0, {span(0, 3600, 3600)}, 0},
      {"duration over two spans", "duration", 3600, {span(0, 2000, 3600), span(5000, 8000, 7200)}, 2000 + 1600 * 2},
      {"duration beyond play", "duration", 99999, {span(0, 2000, 3600), span(5000, 8000, 7200)}, 2000 + 3000 * 2},
      {"duration stops at the budget", "duration", 1000, {span(0, 2000, 3600), span(5000, 8000, 7200)}, 1000},
      {"duration of an open span", "duration", 1800, {span(now - 3600, std::nullopt, 3600)}, 1800},
  };
  for (const auto& c : cases) EXPECT_EQ(price_within_limit(c.kind, c.value, c.spans, now), c.covered) << c.what;
}

TEST(Limits, DurationCoversTheSecondsAtThePriceTheyWerePlayedAt) {
  testing::ScopedTimeZone zone("<+0330>-03:30");
  // 17:00-19:00 with special from 18:00: a one-hour limit covers the regular hour only.
  const std::vector<TariffSpan> spans = {span(tehran(17), tehran(19), 60000, 120000, 1080, 0)};
  EXPECT_EQ(price_within_limit("duration", 3600, spans, tehran(20)), 60000);
  EXPECT_EQ(price_within_limit("duration", 5400, spans, tehran(20)), 120000);
}

TEST(Limits, RemainingSeconds) {
  EXPECT_EQ(limit_remaining_seconds("amount", 100000, 0, 40000, 80000), 2700);
  EXPECT_EQ(limit_remaining_seconds("amount", 100000, 0, 40000, 0), std::nullopt);
  EXPECT_EQ(limit_remaining_seconds("amount", 100000, 0, 40000, -5), std::nullopt);
  // An overrun smaller than one second's worth of money truncates to 0.
  EXPECT_EQ(limit_remaining_seconds("amount", 100000, 0, 100010, 80000), 0);
  EXPECT_EQ(limit_remaining_seconds("amount", 100000, 0, 100100, 80000), -4);
  EXPECT_EQ(limit_remaining_seconds("duration", 3600, 4200, 0, 0), -600);
  EXPECT_EQ(limit_remaining_seconds("duration", 3600, 600, 0, 0), 3000);
  EXPECT_EQ(limit_remaining_seconds("duration", std::nullopt, 600, 0, 0), std::nullopt);
  EXPECT_EQ(limit_remaining_seconds("open", 3600, 600, 0, 80000), std::nullopt);
  // Stored extremes do not overflow: (limit − amount) × 3600 is held wide, then clamped.
  EXPECT_EQ(limit_remaining_seconds("amount", INT64_MAX, 0, 0, 1), INT64_MAX);
  EXPECT_EQ(limit_remaining_seconds("amount", 1, 0, INT64_MAX, 1), INT64_MIN);
}

TEST(Rounding, AdjustmentToAStep) {
  struct Case {
    int64_t amount, step;
    const char* mode;
    int64_t adjustment;
  };
  const Case cases[] = {
      {12340, 1000, "up", 660},
      {12340, 1000, "down", -340},
      {12340, 1000, "nearest", -340},
      {12500, 1000, "nearest", 500},
      {12499, 1000, "nearest", -499},
      {12340, 1000, "sideways", -340},
      {12600, 1000, "UP", 400},
      {12000, 1000, "up", 0},
      {0, 1000, "up", 0},
      {-500, 1000, "up", 0},
      {12340, 0, "up", 0},
      {12340, -10, "down", 0},
      {INT64_MAX, INT64_MAX - 1, "nearest", -1},
      {INT64_MAX - 1, INT64_MAX, "nearest", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rounding_adjustment(c.amount, c.step, c.mode), c.adjustment)
        << c.amount << " " << c.step << " " << c.mode;
}

}  // namespace
}  // namespace tallyhub::billing
