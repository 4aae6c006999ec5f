#pragma once
// Pure tariff arithmetic: play priced per second over spans of one tariff, split at local
// midnight and at the edges of a daily special-hours window, rounded once per bill.
#include <cstdint>
#include <optional>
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

// Σ hourly price × seconds over [started_at, ended_at or now).
__int128 price_segment(const TariffSpan& span, int64_t now);
// (Σ price_segment + 1800) / 3600: the one rounding of a bill's play money.
int64_t price_spans(const std::vector<TariffSpan>& spans, int64_t now);

}  // namespace tallyhub::billing
