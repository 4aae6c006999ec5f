/*
 * Holds the checks that run before a bill or segment is opened, and the insert that writes a
 * segment. Limits and daily prices are judged from their values alone, while the other functions
 * work on the caller's connection and begin no transaction, so a caller that needs a check and a
 * later write to hold together has to wrap both itself. The tariff that find_tariff reads is the
 * same struct that insert_segment writes out column by column.
 */
#include "commands/lookups.hpp"

#include "commands/args.hpp"
#include "core/bounds.hpp"
#include "database/database.hpp"
#include "database/query.hpp"

namespace tallyhub::commands {

// A value sent along with `open` is dropped, not refused: ("open", 50) answers no limit, while
// ("duration", 0) and ("amount", none) are refused.
Result<std::optional<int64_t>> validate_limit(std::string_view limit_kind, std::optional<int64_t> limit_value) {
  // Kinds are compared exactly as sent: no trimming, no case folding.
  if (limit_kind == "open") return std::optional<int64_t>{};
  if (limit_kind == "duration") {
    if (limit_value && *limit_value > 0) return limit_value;
    return Err{"مدت بازی را وارد کنید"};
  }
  if (limit_kind == "amount") {
    if (limit_value && *limit_value > 0) return limit_value;
    return Err{"مبلغ بازی را وارد کنید"};
  }
  return Err{"نوع محدودیت بازی نامعتبر است"};
}

Result<bool> station_has_open_bill(const db::Connection& conn, int64_t station_id) {
  // EXISTS yields one row with 0 or 1 whether or not a bill matches, so the fallback to 0 below is
  // just a guard.
  TH_TRY(const std::optional<int64_t> open, db::query_int(conn,
                                                          "SELECT EXISTS(SELECT 1 FROM sessions WHERE station_id=?1 "
                                                          "AND status IN ('running', 'paused', 'stopped'))",
                                                          station_id));
  return open.value_or(0) != 0;
}

Result<StationTariff> find_tariff(const db::Connection& conn, int64_t station_id, int64_t mode_id) {
  constexpr std::string_view kReadFailed = "خواندن تعرفه ناموفق بود";
  // The type's own active flag is not tested: a mode of an active station is enough.
  TH_TRY(StationTariff found,
         db::require_row(
             conn, kReadFailed,
             "SELECT s.name, m.id, m.name, m.hourly_price, m.special_hourly_price, t.special_enabled, "
             "t.special_start_minute, t.special_end_minute "
             "FROM stations s JOIN station_types t ON t.id = s.station_type_id "
             "JOIN tariff_modes m ON m.station_type_id = t.id "
             "WHERE s.id=?1 AND s.active=1 AND m.id=?2 AND m.active=1",
             "تعرفه انتخابی برای این ایستگاه تعریف نشده است",
             [](const db::Row& r) {
               // The mode's name (column 2) comes before its id (column 1) because SegmentTariff
               // declares its fields in that order.
               return StationTariff{r.text(0), SegmentTariff{r.text(2), r.int64(1), r.int64(3), r.int64(4), r.int64(5),
                                                             r.int64(6), r.int64(7)}};
             },
             station_id, mode_id));
  // A price kept from before its bound would open a bill that a long play makes unsettleable.
  if (found.tariff.hourly_price > kMaxHourlyPrice || found.tariff.special_hourly_price > kMaxHourlyPrice)
    return Err{"قیمت تعرفه «" + found.tariff.mode_name +
               "» از حد مجاز بیشتر است؛ ابتدا آن را در تنظیمات ایستگاه\u200cها اصلاح کنید"};
  // Both prices are within the bound here, the special one even when special_enabled is 0.
  return found;
}

// Tests the upper end alone: a price equal to kMaxDailyPrice passes, and so does zero or less, so
// a lower limit is up to the caller.
Result<void> require_daily_price_bound(int64_t price) {
  if (price <= kMaxDailyPrice) return ok();
  return Err{"قیمت کرایه روزانه نمی\u200cتواند بیشتر از " + grouped(kMaxDailyPrice) + " تومان باشد"};
}

Result<void> insert_segment(const db::Connection& conn, int64_t session_id, int64_t station_id,
                            const std::string& station_name, const SegmentTariff& tariff, int64_t started_at,
                            std::optional<int64_t> ended_at) {
  constexpr std::string_view kInsertFailed = "ثبت زمان بازی ناموفق بود";
  auto st = conn.prepare(
      "INSERT INTO session_segments (session_id, station_id, station_name, tariff_mode_id, mode_name, hourly_price, "
      "special_hourly_price, special_enabled, special_start_minute, special_end_minute, started_at, ended_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  if (!st) return Err{db::error_with_context(kInsertFailed, st.error())};
  // Values bind by position to ?1 to ?12 and must follow the column list above; nearly all are
  // integers, so two swapped ones would be stored without an error.
  st->bind_all(session_id, station_id, station_name, tariff.tariff_mode_id, tariff.mode_name, tariff.hourly_price,
               tariff.special_hourly_price, tariff.special_enabled, tariff.special_start_minute,
               tariff.special_end_minute, started_at, ended_at);
  auto r = st->run();
  if (!r) return Err{db::error_with_context(kInsertFailed, r.error())};
  return ok();
}

}  // namespace tallyhub::commands
