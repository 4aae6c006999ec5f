#include "billing/tariff.hpp"

#include <algorithm>
#include <limits>

#include "core/clock.hpp"

namespace tallyhub::billing {
namespace {

constexpr __int128 kMax64 = std::numeric_limits<int64_t>::max();
constexpr __int128 kMin64 = std::numeric_limits<int64_t>::min();

int64_t clamp64(__int128 v) { return static_cast<int64_t>(std::clamp(v, kMin64, kMax64)); }

bool window_on(const TariffSpan& s) { return s.special_enabled && s.special_start_minute != s.special_end_minute; }

__int128 sum_spans(const std::vector<TariffSpan>& spans, int64_t now) {
  __int128 sum = 0;
  for (const auto& span : spans) sum += price_segment(span, now);
  return sum;
}

__int128 round_wide(__int128 sum) { return (sum + 1800) / 3600; }  // C++ division truncates toward zero

// The first instant in (from, to) whose local offset differs from the one at `from`, or `to`
// when the offset holds. Offsets change at most twice a year, so one piece (at most a day)
// holds at most one change; a binary search finds it to the second.
int64_t first_offset_change(int64_t from, int64_t to) {
  const int64_t offset = local_offset_at(from);
  if (to - from < 2 || local_offset_at(to - 1) == offset) return to;
  int64_t same = from;       // offset as at `from`
  int64_t changed = to - 1;  // offset already changed
  while (changed - same > 1) {
    const int64_t mid = same + (changed - same) / 2;
    (local_offset_at(mid) == offset ? same : changed) = mid;
  }
  return changed;
}

}  // namespace

int64_t local_second_of_day(int64_t instant) {
  // Offsets are well inside ±1 day, so the sum cannot overflow for any real instant;
  // computing it wide keeps extreme instants defined too.
  const __int128 local = static_cast<__int128>(instant) + local_offset_at(instant);
  const __int128 r = local % kSecondsPerDay;
  return static_cast<int64_t>(r < 0 ? r + kSecondsPerDay : r);
}

bool in_special_window(const TariffSpan& span, int64_t m) {
  if (!window_on(span)) return false;
  const int64_t h = span.special_start_minute * 60;
  const int64_t l = span.special_end_minute * 60;
  if (h < l) return h <= m && m < l;
  return m >= h || m < l;
}

__int128 price_segment(const TariffSpan& span, int64_t now) {
  const int64_t end = span.ended_at.value_or(now);
  if (span.started_at >= end) return 0;
  const bool on = window_on(span);
  const int64_t h = span.special_start_minute * 60;
  const int64_t l = span.special_end_minute * 60;
  __int128 sum = 0;
  int64_t t = span.started_at;
  // A piece also ends where the zone's offset changes, so the window edges and midnight of a
  // daylight-saving day fall on the local clock the players see.
  for (;;) {
    const int64_t m = local_second_of_day(t);
    int64_t step = kSecondsPerDay - m;
    if (on) {
      // A distance of 0 means the piece starts on the edge: no cut there.
      const int64_t to_start = euclid_mod(h - m, kSecondsPerDay);
      const int64_t to_end = euclid_mod(l - m, kSecondsPerDay);
      if (to_start > 0 && to_start < step) step = to_start;
      if (to_end > 0 && to_end < step) step = to_end;
    }
    // t < end here, so end − t is positive and cannot overflow as long as t + step is checked.
    int64_t cut = (end - t <= step) ? end : t + step;
    cut = first_offset_change(t, cut);
    const int64_t price = in_special_window(span, m) ? span.special_hourly_price : span.hourly_price;
    sum += static_cast<__int128>(price) * (cut - t);
    if (cut >= end) return sum;
    t = cut;
  }
}

int64_t price_spans(const std::vector<TariffSpan>& spans, int64_t now) {
  return clamp64(round_wide(sum_spans(spans, now)));
}

std::optional<int64_t> rounded_play_amount(const std::vector<TariffSpan>& spans, int64_t now) {
  const __int128 q = round_wide(sum_spans(spans, now));
  if (q > kMax64 || q < kMin64) return std::nullopt;
  return static_cast<int64_t>(q);
}

int64_t rate_at(const TariffSpan& span, int64_t instant) {
  return in_special_window(span, local_second_of_day(instant)) ? span.special_hourly_price : span.hourly_price;
}

std::optional<int64_t> price_within_limit(std::string_view limit_kind, std::optional<int64_t> limit_value,
                                          const std::vector<TariffSpan>& spans, int64_t now) {
  if (!limit_value) return std::nullopt;
  if (limit_kind == "amount") return std::min(*limit_value, price_spans(spans, now));
  if (limit_kind != "duration") return std::nullopt;
  if (spans.empty() || *limit_value <= 0) return 0;
  // The limit covers the first limit_value seconds of play in bill order, each second at the
  // price it was played at.
  int64_t budget = *limit_value;
  std::vector<TariffSpan> clipped;
  clipped.reserve(spans.size());
  for (const auto& span : spans) {
    const __int128 length = std::max<__int128>(0, static_cast<__int128>(span.ended_at.value_or(now)) - span.started_at);
    const int64_t take = static_cast<int64_t>(std::min<__int128>(length, budget));
    TariffSpan copy = span;
    copy.ended_at = span.started_at + take;  // take ≤ length, so this stays inside the span
    clipped.push_back(copy);
    budget -= take;
    if (budget == 0) break;
  }
  return price_spans(clipped, now);
}

std::optional<int64_t> limit_remaining_seconds(std::string_view limit_kind, std::optional<int64_t> limit_value,
                                               int64_t play_seconds, int64_t play_amount, int64_t rate) {
  if (!limit_value) return std::nullopt;
  if (limit_kind == "duration") return clamp64(static_cast<__int128>(*limit_value) - play_seconds);
  if (limit_kind == "amount") {
    if (rate <= 0) return std::nullopt;
    const __int128 left = static_cast<__int128>(*limit_value) - play_amount;
    return clamp64(left * kSecondsPerHour / rate);
  }
  return std::nullopt;
}

int64_t rounding_adjustment(int64_t amount, int64_t step, std::string_view mode) {
  if (amount <= 0 || step <= 0) return 0;
  const int64_t r = amount % step;
  if (r == 0) return 0;
  if (mode == "up") return step - r;
  if (mode == "down") return -r;
  // 2r ≥ step without forming 2r, which could overflow for huge steps.
  return r >= step - r ? step - r : -r;
}

}  // namespace tallyhub::billing
