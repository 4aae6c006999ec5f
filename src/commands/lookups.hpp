#pragma once
// Shared steps of the commands that open bills and segments: the limit check, the
// one-open-bill-per-station check, a station's tariff for a mode, and the segment insert.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

// The tariff a segment copies, so later edits of the mode never change the bill.
struct SegmentTariff {
  std::string mode_name;
  int64_t tariff_mode_id = 0;
  int64_t hourly_price = 0;
  int64_t special_hourly_price = 0;
  int64_t special_enabled = 0;  // the station type's flag as stored
  int64_t special_start_minute = 0;
  int64_t special_end_minute = 0;
};

struct StationTariff {
  std::string station_name;
  SegmentTariff tariff;
};

inline constexpr std::string_view kStationHasOpenBill = "این ایستگاه صورت‌حساب باز دارد";

// The limit value to store (none for `open`), or the refusal of the kind or value.
Result<std::optional<int64_t>> validate_limit(std::string_view limit_kind, std::optional<int64_t> limit_value);

// Whether the station has a running, paused or stopped bill; the error is the database's text.
Result<bool> station_has_open_bill(const db::Connection& conn, int64_t station_id);

// The active station's name and its type's active mode, or
// "تعرفه انتخابی برای این ایستگاه تعریف نشده است" / "خواندن تعرفه ناموفق بود: …"; a mode priced
// above kMaxHourlyPrice (stored before that bound) is refused.
Result<StationTariff> find_tariff(const db::Connection& conn, int64_t station_id, int64_t mode_id);

// A rental's daily price within kMaxDailyPrice, or the refusal that names the bound.
Result<void> require_daily_price_bound(int64_t price);

// One session_segments row with a copied tariff; failure "ثبت زمان بازی ناموفق بود: …".
Result<void> insert_segment(const db::Connection& conn, int64_t session_id, int64_t station_id,
                            const std::string& station_name, const SegmentTariff& tariff, int64_t started_at,
                            std::optional<int64_t> ended_at);

}  // namespace tallyhub::commands
