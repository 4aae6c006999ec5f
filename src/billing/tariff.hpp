#pragma once
// Pure tariff arithmetic: play priced per second over spans of one tariff, split at local
// midnight and at the edges of a daily special-hours window, rounded once per bill.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tallyhub::billing {

// The priced part of one play segment (prices and window copied into the segment row).
struct TariffSpan {
  int64_t started_at = 0;
  std::optional<int64_t> ended_at;  // none while the segment runs
  int64_t hourly_price = 0;
  int64_t special_hourly_price = 0;
  bool special_enabled = false;
  int64_t special_start_minute = 0;  // minutes of the local day, 0 to 1439
  int64_t special_end_minute = 0;
};

inline constexpr int64_t kSecondsPerDay = 86400;
inline constexpr int64_t kSecondsPerHour = 3600;

// Remainder in 0 … m−1 whatever the sign of a (m > 0).
constexpr int64_t euclid_mod(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// Local second of the day (0 … 86 399) at a UTC instant, by the process's time zone.
int64_t local_second_of_day(int64_t instant);

// Whether local second of day m lies in the span's special window (start edge in, end edge out).
bool in_special_window(const TariffSpan& span, int64_t second_of_day);

// Σ hourly price × seconds over [started_at, ended_at or now). Its cost follows the zone's offset
// changes inside the segment, not its days; a sum beyond the wide range is held at its edge.
__int128 price_segment(const TariffSpan& span, int64_t now);
// How often pricing has read the zone's offset so far (tests check what a segment costs).
uint64_t zone_offset_lookups();
// (Σ price_segment + 1800) / 3600: the one rounding of a bill's play money. A quotient outside
// the 64-bit range is clamped to it; callers that must refuse such a bill use rounded_play_amount.
int64_t price_spans(const std::vector<TariffSpan>& spans, int64_t now);
// The same rounding, none when the quotient does not fit 64 bits.
std::optional<int64_t> rounded_play_amount(const std::vector<TariffSpan>& spans, int64_t now);

// The hourly price in force at an instant (the span's own interval is not looked at).
int64_t rate_at(const TariffSpan& span, int64_t instant);

// The part of the play amount that a limit covers; none without a value or for `open`.
std::optional<int64_t> price_within_limit(std::string_view limit_kind, std::optional<int64_t> limit_value,
                                          const std::vector<TariffSpan>& spans, int64_t now);

// Seconds of play a limit has left, negative once overrun; none without a value, for `open`,
// or for `amount` at a rate of 0 or less. Results beyond 64 bits are clamped.
std::optional<int64_t> limit_remaining_seconds(std::string_view limit_kind, std::optional<int64_t> limit_value,
                                               int64_t play_seconds, int64_t play_amount, int64_t rate);

// What must be added to a positive amount to round it to a multiple of step (`up`, `down`,
// anything else rounds to the nearest, a half going up).
int64_t rounding_adjustment(int64_t amount, int64_t step, std::string_view mode);

}  // namespace tallyhub::billing
