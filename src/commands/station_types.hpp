#pragma once
// Station types with their tariff modes and special-hours window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/json.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

struct TariffMode {
  std::optional<int64_t> id;
  std::string name;
  int64_t hourly_price = 0;
  int64_t special_hourly_price = 0;
};

struct StationType {
  std::optional<int64_t> id;
  std::string name;
  std::string icon;
  bool special_enabled = false;
  int64_t special_start_minute = 0;
  int64_t special_end_minute = 0;
  std::vector<TariffMode> modes;
  int64_t rental_daily_price = 0;
  int64_t station_count = 0;  // active stations of the type; output only
};

template <class Out>
void describe(Out& out, const TariffMode& m) {
  out("id", m.id);
  out("name", m.name);
  out("hourlyPrice", m.hourly_price);
  out("specialHourlyPrice", m.special_hourly_price);
}

template <class Out>
void describe(Out& out, const StationType& t) {
  out("id", t.id);
  out("name", t.name);
  out("icon", t.icon);
  out("specialEnabled", t.special_enabled);
  out("specialStartMinute", t.special_start_minute);
  out("specialEndMinute", t.special_end_minute);
  out("modes", t.modes);
  out("rentalDailyPrice", t.rental_daily_price);
  out("stationCount", t.station_count);
}

// One more than the highest sort order of all types, removed ones included; 1 for none.
Result<int64_t> next_station_type_sort_order(const db::Connection& conn);

// The id of an active type other than `except_id` whose name matches `trimmed_name` by the
// database's lower(trim()); the error is SQLite's text.
Result<std::optional<int64_t>> find_station_type_named(const db::Connection& conn, std::string_view trimmed_name,
                                                       std::optional<int64_t> except_id);

}  // namespace tallyhub::commands
