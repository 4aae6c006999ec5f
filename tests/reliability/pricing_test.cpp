// Pricing of segments of any length: the cost follows the zone's offset changes, not the days, and
// every ordinary segment prices exactly as the plain walk over local days does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "billing/tariff.hpp"
#include "core/clock.hpp"
#include "support/test_db.hpp"

namespace tallyhub::billing {
namespace {

// The plain walk: one piece per local day, window edge or offset change.
int64_t reference_offset_change(int64_t from, int64_t to) {
  const int64_t offset = local_offset_at(from);
  if (to - from < 2 || local_offset_at(to - 1) == offset) return to;
  int64_t same = from;
  int64_t changed = to - 1;
  while (changed - same > 1) {
    const int64_t mid = same + (changed - same) / 2;
    (local_offset_at(mid) == offset ? same : changed) = mid;
  }
  return changed;
}

__int128 reference_price(const TariffSpan& span, int64_t now) {
  const int64_t end = span.ended_at.value_or(now);
  if (span.started_at >= end) return 0;
  const bool on = span.special_enabled && span.special_start_minute != span.special_end_minute;
  const int64_t h = span.special_start_minute * 60;
  const int64_t l = span.special_end_minute * 60;
  __int128 sum = 0;
  int64_t t = span.started_at;
  for (;;) {
    const int64_t m = local_second_of_day(t);
    int64_t step = kSecondsPerDay - m;
    if (on) {
      const int64_t to_start = euclid_mod(h - m, kSecondsPerDay);
      const int64_t to_end = euclid_mod(l - m, kSecondsPerDay);
      if (to_start > 0 && to_start < step) step = to_start;
      if (to_end > 0 && to_end < step) step = to_end;
    }
    int64_t cut = (end - t <= step) ? end : t + step;
    cut = reference_offset_change(t, cut);
    const int64_t price = in_special_window(span, m) ? span.special_hourly_price : span.hourly_price;
    sum += static_cast<__int128>(price) * (cut - t);
    if (cut >= end) return sum;
    t = cut;
  }
}

TariffSpan span(int64_t from, std::optional<int64_t> to, int64_t hourly, int64_t special, int64_t start_minute,
                int64_t end_minute, bool enabled = true) {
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

std::string text(__int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  std::string s;
  while (v != 0) {
    const int digit = static_cast<int>(v % 10);
    s.insert(s.begin(), static_cast<char>('0' + (digit < 0 ? -digit : digit)));
    v /= 10;
  }
  return negative ? "-" + s : s;
}

constexpr int64_t k2200 = 7'258'118'400;
constexpr int64_t kYear = 365 * kSecondsPerDay;

struct Stretch {
  const char* what;
  int64_t from_min, from_max;  // where segments start
  int64_t length_max;
};

class SameAsTheDayWalk : public ::testing::TestWithParam<const char*> {
 protected:
  testing::ScopedTimeZone zone_{GetParam()};
};

// Random segments of up to two years, with and without a window (also across midnight), start to
// end inside the years people play in, in the years only the zone's yearly rule covers, and before
// any zone changed its offset.
TEST_P(SameAsTheDayWalk, RandomSegments) {
  const Stretch stretches[] = {
      {"1970 to 2100", 0, 4'102'444'800, 2 * kYear},
      {"around the daylight-saving years of the zones", 1'100'000'000, 1'700'000'000, 60 * kSecondsPerDay},
      {"the years of the yearly rule only", k2200 - 5 * kYear, k2200 + 900 * kYear, 2 * kYear},
      {"before 1800", -20'000'000'000, -5'400'000'000, 2 * kYear},
  };
  std::mt19937_64 random(29);
  for (const auto& s : stretches) {
    for (int i = 0; i < 150; ++i) {
      const int64_t from = std::uniform_int_distribution<int64_t>(s.from_min, s.from_max)(random);
      const int64_t length = std::uniform_int_distribution<int64_t>(1, s.length_max)(random);
      const bool window = random() % 4 != 0;
      const int64_t a = std::uniform_int_distribution<int64_t>(0, 1439)(random);
      const int64_t b = std::uniform_int_distribution<int64_t>(0, 1439)(random);
      const auto seg = span(from, from + length, 80000, 120000, a, b, window);
      EXPECT_EQ(text(price_segment(seg, 0)), text(reference_price(seg, 0)))
          << s.what << ": from " << from << " for " << length << " s, window " << a << "-" << b;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, SameAsTheDayWalk,
                         ::testing::Values("Asia/Tehran", "Europe/Berlin", "America/Sao_Paulo", "<+0330>-03:30"));

// A segment reaching back to −10^16 s or on to 2^63 − 1 s reads no more offsets than one reaching
// −10^14 s or 10^15 s: the days outside the looked-up years cost nothing. The plain walk needed a
// read per day (10^7 for −10^14 s).
TEST(FarSegments, CostNoMoreThanNearOnes) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  const int64_t now = 1'760'000'000;
  const auto priced = [](int64_t from, int64_t to) {
    const uint64_t before = zone_offset_lookups();
    (void)price_segment(span(from, to, 80000, 120000, 1320, 360), 0);
    return zone_offset_lookups() - before;
  };
  const struct {
    const char* what;
    int64_t near_from, near_to, far_from, far_to;
  } cases[] = {
      {"ancient start", -100'000'000'000'000, now, -10'000'000'000'000'000, now},
      {"open to the end of time", now, 1'000'000'000'000'000, now, std::numeric_limits<int64_t>::max()},
      {"the whole range", -100'000'000'000'000, 1'000'000'000'000'000, std::numeric_limits<int64_t>::min(),
       std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    (void)priced(c.near_from, c.near_to);
    EXPECT_EQ(priced(c.far_from, c.far_to), 0u) << c.what;
  }
  // Without a window every second costs the hourly price wherever it lies.
  EXPECT_EQ(text(price_segment(span(-100'000'000'000'000, now, 3600, 0, 0, 0, false), 0)),
            text(static_cast<__int128>(3600) * (now + 100'000'000'000'000)));
}

// Before 1800 the offset holds (the zone's local mean time), so whole days price arithmetically to
// the same sum as the walk; far past 2200 whole 400-year cycles of the yearly rule cost the same.
TEST(FarSegments, PricedAsTheirDaysAre) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  const auto night = [](int64_t from, int64_t to) { return price_segment(span(from, to, 3600, 7200, 1320, 360), 0); };
  const int64_t day = kSecondsPerDay;
  // Berlin's mean time is +00:53:28; 22:00 to 06:00 local is special: 8 h of 7200, 16 h of 3600.
  const __int128 per_day = __int128{8 * 3600} * 7200 + __int128{16 * 3600} * 3600;
  const int64_t ancient_midnight = -100'000'000'000'000 / day * day - 3208;  // 00:00 local mean time
  EXPECT_EQ(text(night(ancient_midnight, ancient_midnight + 1'000'000 * day)), text(per_day * 1'000'000));
  const int64_t cycle = 146'097 * day;
  const int64_t from = k2200 + 3 * kYear + 12'345;
  EXPECT_EQ(text(night(from, from + 2'000 * cycle + 99 * day)),
            text(2'000 * night(from, from + cycle) + night(from, from + 99 * day)));
}

// Prices at the edge of the stored range make sums past the wide range: held at its edge, refused
// by the bill's own rounding instead of wrapping.
TEST(FarSegments, SumsPastTheWideRangeAreHeldAtItsEdge) {
  const auto s = span(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                      std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), 0, 60);
  EXPECT_GT(price_segment(s, 0), 0);
  EXPECT_FALSE(rounded_play_amount({s}, 0).has_value());
  auto negative = s;
  negative.hourly_price = negative.special_hourly_price = std::numeric_limits<int64_t>::min();
  EXPECT_LT(price_segment(negative, 0), 0);
}

}  // namespace
}  // namespace tallyhub::billing
