#include "billing/tariff.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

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

// Saturating wide arithmetic: a sum this far past 64 bits is refused or clamped by the callers
// anyway, so holding it at the edge of the wide range loses nothing and keeps it defined.
constexpr __int128 kMax128 = static_cast<__int128>((static_cast<unsigned __int128>(1) << 127) - 1);
constexpr __int128 kMin128 = -kMax128 - 1;

__int128 sat_add(__int128 a, __int128 b) {
  __int128 r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax128 : kMin128;
  return r;
}

__int128 sat_mul(__int128 a, __int128 b) {
  __int128 r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kMin128 : kMax128;
  return r;
}

// Where the zone's offsets are looked up. No zone changed its offset before 1800; after 2200
// every zone follows only its yearly rule, which repeats exactly every 400 Gregorian years (a
// whole number of weeks). Outside the looked-up stretch the offset is thus known without asking
// the system about instants it may not even represent.
constexpr int64_t kLookupFrom = -5'364'662'400;  // 1800-01-01 UTC
constexpr int64_t kRuleFrom = 7'258'118'400;     // 2200-01-01 UTC
constexpr int64_t kRuleCycle = 146'097 * kSecondsPerDay;
constexpr int64_t kLookupUntil = kRuleFrom + 2 * kRuleCycle;
constexpr int64_t kChunk = 400 * kSecondsPerDay;
constexpr int64_t kChunks = (kLookupUntil - kLookupFrom + kChunk - 1) / kChunk;

std::atomic<uint64_t> lookups{0};

int64_t offset_at(int64_t instant) {
  lookups.fetch_add(1, std::memory_order_relaxed);
  return local_offset_at(instant);
}

// The offset changes inside one chunk of the looked-up stretch, found once per zone: the offset
// is read a day apart and a difference is searched to the second. An offset holds at least a day.
struct Chunk {
  bool ready = false;
  int64_t start_offset = 0;
  std::vector<std::pair<int64_t, int64_t>> changes;  // (first instant of the new offset, offset)
};

struct ZoneChanges {
  std::optional<std::string> tz;  // the TZ the chunks were read under (none: TZ unset)
  std::vector<Chunk> chunks;
};

std::mutex zone_mutex;
ZoneChanges zone;  // guarded by zone_mutex

std::optional<std::string> current_tz() {
  const char* tz = std::getenv("TZ");
  return tz ? std::optional<std::string>(tz) : std::nullopt;
}

// The first instant in (from, to] whose offset differs from `offset` (offset(to) differs).
int64_t search_change(int64_t from, int64_t to, int64_t offset) {
  int64_t same = from;
  int64_t changed = to;
  while (changed - same > 1) {
    const int64_t mid = same + (changed - same) / 2;
    (offset_at(mid) == offset ? same : changed) = mid;
  }
  return changed;
}

const Chunk& chunk_at(int64_t index) {
  Chunk& c = zone.chunks[static_cast<size_t>(index)];
  if (c.ready) return c;
  const int64_t begin = kLookupFrom + index * kChunk;
  const int64_t end = begin + kChunk;
  int64_t t = begin;
  int64_t offset = offset_at(t);
  c.start_offset = offset;
  while (t < end) {
    const int64_t next = std::min(t + kSecondsPerDay, end);
    if (offset_at(next) == offset) {
      t = next;
      continue;
    }
    const int64_t at = search_change(t, next, offset);
    if (at >= end) break;  // the next chunk starts with it
    offset = offset_at(at);
    c.changes.emplace_back(at, offset);
    t = at;
  }
  c.ready = true;
  return c;
}

// Seconds of local day [0, m) inside the span's window.
int64_t special_seconds_before(const TariffSpan& s, int64_t m) {
  const int64_t h = s.special_start_minute * 60;
  const int64_t l = s.special_end_minute * 60;
  if (h < l) return std::clamp(m, h, l) - h;
  return std::min(m, l) + std::max<int64_t>(0, m - h);
}

// Price of local day seconds [0, m).
__int128 day_price_before(const TariffSpan& s, int64_t m) {
  const int64_t special = special_seconds_before(s, m);
  return static_cast<__int128>(s.special_hourly_price) * special +
         static_cast<__int128>(s.hourly_price) * (m - special);
}

// Price of [from, to) under one offset: whole local days counted, the two partial days summed.
__int128 price_stretch(const TariffSpan& s, __int128 from, __int128 to, int64_t offset) {
  if (!window_on(s)) return sat_mul(s.hourly_price, to - from);
  const __int128 a = from + offset;
  const __int128 b = to + offset;
  auto floor_div = [](__int128 x) { return x / kSecondsPerDay - (x % kSecondsPerDay < 0 ? 1 : 0); };
  const __int128 da = floor_div(a);
  const __int128 db = floor_div(b);
  const int64_t ma = static_cast<int64_t>(a - da * kSecondsPerDay);
  const int64_t mb = static_cast<int64_t>(b - db * kSecondsPerDay);
  const __int128 whole = sat_mul(db - da, day_price_before(s, kSecondsPerDay));
  return sat_add(whole, day_price_before(s, mb) - day_price_before(s, ma));
}

// Price of [from, to) inside the looked-up stretch, one piece per offset held (zone_mutex held).
__int128 price_looked_up(const TariffSpan& s, int64_t from, int64_t to) {
  __int128 sum = 0;
  int64_t t = from;
  while (t < to) {
    const int64_t index = (t - kLookupFrom) / kChunk;
    const Chunk& c = chunk_at(index);
    int64_t offset = c.start_offset;
    int64_t cut = kLookupFrom + (index + 1) * kChunk;
    for (const auto& [at, next_offset] : c.changes) {
      if (at > t) {
        cut = at;
        break;
      }
      offset = next_offset;
    }
    cut = std::min(cut, to);
    sum = sat_add(sum, price_stretch(s, t, cut, offset));
    t = cut;
  }
  return sum;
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
  const std::lock_guard lock(zone_mutex);
  if (zone.chunks.empty() || zone.tz != current_tz()) {
    zone.tz = current_tz();
    zone.chunks.assign(static_cast<size_t>(kChunks), Chunk{});
  }
  __int128 sum = 0;
  int64_t t = span.started_at;
  if (t < kLookupFrom) {
    // Before any zone's first change: the offset of the oldest looked-up instant.
    const int64_t cut = std::min(end, kLookupFrom);
    sum = price_stretch(span, t, cut, chunk_at(0).start_offset);
    t = cut;
  }
  if (t < end && t < kRuleFrom) {
    const int64_t cut = std::min(end, kRuleFrom);
    sum = sat_add(sum, price_looked_up(span, t, cut));
    t = cut;
  }
  if (t < end) {
    // Only the yearly rule from here: whole cycles of it cost the same, the rest is looked up
    // at the same place in the first cycle.
    const int64_t length = end - t;  // t > 0 here, so no overflow
    const int64_t base = kRuleFrom + (t - kRuleFrom) % kRuleCycle;
    const int64_t cycles = length / kRuleCycle;
    if (cycles > 0) sum = sat_add(sum, sat_mul(cycles, price_looked_up(span, base, base + kRuleCycle)));
    sum = sat_add(sum, price_looked_up(span, base, base + length % kRuleCycle));
  }
  return sum;
}

uint64_t zone_offset_lookups() { return lookups.load(std::memory_order_relaxed); }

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
