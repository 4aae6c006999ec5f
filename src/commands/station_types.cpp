/*
 * Lists, saves and removes station types together with their tariff modes. A save passes through
 * validation without data, then a transaction that checks the name, writes the type row, checks
 * that submitted mode ids belong to it and replaces its mode list. Nothing is deleted here: types
 * and modes are switched off through `active`, so their rows and ids remain. Validation also
 * rewrites the names and icon in place, and the later steps rely on those rewritten values.
 */
#include "commands/station_types.hpp"

#include <set>

#include "commands/args.hpp"
#include "commands/lookups.hpp"
#include "commands/modules.hpp"
#include "commands/record_commands.hpp"
#include "commands/record_sql.hpp"
#include "commands/text.hpp"
#include "core/bounds.hpp"
#include "core/clock.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kReadTypesFailed = "خواندن انواع ایستگاه ناموفق بود";
constexpr std::string_view kReadModesFailed = "خواندن تعرفه\u200cها ناموفق بود";
constexpr std::string_view kSaveTypeFailed = "ذخیره نوع ایستگاه ناموفق بود";
constexpr std::string_view kSaveModesFailed = "ذخیره تعرفه\u200cها ناموفق بود";
constexpr std::string_view kDeleteTypeFailed = "حذف نوع ایستگاه ناموفق بود";

// Minutes run from 0 to 1439, since 24 × 60 − 1 = 1439, which is 23:59.
constexpr int64_t kLastMinuteOfDay = 1439;

// A price above kMaxHourlyPrice would let a long bill outgrow what can be settled.
Result<void> require_hourly_bound(int64_t price, std::string_view label, const std::string& mode) {
  // The bound itself is allowed; only a price above it is refused.
  if (price <= kMaxHourlyPrice) return ok();
  return Err{std::string(label) + " «" + mode + "» نمی\u200cتواند بیشتر از " + grouped(kMaxHourlyPrice) +
             " تومان در ساعت باشد"};
}

// A mode without an id is a new one; with an id it asks to keep an existing row.
TariffMode read_mode(const Record& r) {
  TariffMode m;
  m.id = r.optional_integer("id");
  m.name = r.text("name");
  m.hourly_price = r.amount("hourlyPrice");
  m.special_hourly_price = r.amount("specialHourlyPrice");
  return m;
}

// Only the shape and types of the input are read here; ranges and duplicates are left to
// validate_station_type.
StationType read_station_type(const Args& args) {
  const Record r = args.record("input", "StationType",
                               {"id", "name", "icon", "specialEnabled", "specialStartMinute", "specialEndMinute",
                                "modes", "rentalDailyPrice", "stationCount"});
  StationType t;
  t.id = r.optional_integer("id");
  t.name = r.text("name");
  t.icon = r.text("icon");
  t.special_enabled = r.flag("specialEnabled");
  t.special_start_minute = r.integer("specialStartMinute");
  t.special_end_minute = r.integer("specialEndMinute");
  for (const Record& m : r.record_list("modes", "TariffMode", {"id", "name", "hourlyPrice", "specialHourlyPrice"}))
    t.modes.push_back(read_mode(m));
  t.rental_daily_price = r.amount_or("rentalDailyPrice", 0);
  t.station_count = r.integer_or("stationCount", 0);  // output only; read so a wrong type is refused
  return t;
}

Result<std::vector<StationType>> list_station_types(const db::Database& database) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  // All types are read before any mode.
  TH_TRY(std::vector<StationType> types,
         query_rows(conn, kReadTypesFailed,
                    "SELECT t.id, t.name, t.icon, t.special_enabled, t.special_start_minute, t.special_end_minute, "
                    "t.rental_daily_price, "
                    "(SELECT COUNT(*) FROM stations AS s WHERE s.station_type_id = t.id AND s.active = 1) "
                    "FROM station_types AS t WHERE t.active = 1 ORDER BY t.sort_order, t.id",
                    [](const db::Row& st) {
                      // Built by position: the empty braces are the mode list, filled in the loop
                      // below, so column 6 lands after it as the daily price and column 7 as the
                      // count of active stations.
                      return StationType{st.int64(0), st.text(1), st.text(2),  st.int64(3) != 0, st.int64(4),
                                         st.int64(5), {},         st.int64(6), st.int64(7)};
                    }));
  for (StationType& t : types) {
    // Dereferencing the id is fine because the query above set it for every type. The order
    // follows `sort_order`, which replace_modes writes from the submitted list, so modes come back
    // as they were sent.
    TH_TRY(t.modes, query_rows(
                        conn, kReadModesFailed,
                        "SELECT id, name, hourly_price, special_hourly_price FROM tariff_modes "
                        "WHERE station_type_id = ?1 AND active = 1 ORDER BY sort_order, id",
                        [](const db::Row& st) {
                          return TariffMode{st.int64(0), st.text(1), st.int64(2), st.int64(3)};
                        },
                        *t.id));
  }
  return types;
}

// Every test that needs no data, in the order the page's sentences assume.
Result<void> validate_station_type(StationType& t) {
  // The returned text replaces the submitted one, so the clash check and the SQL in
  // save_station_type see the same form.
  TH_TRY(t.name, required_text(t.name, "نام نوع ایستگاه"));
  TH_TRY(t.icon, name_text(t.icon, "نماد"));
  // Compared as unsigned so that a negative minute fails with the same sentence.
  if (static_cast<uint64_t>(t.special_start_minute) > kLastMinuteOfDay ||
      static_cast<uint64_t>(t.special_end_minute) > kLastMinuteOfDay)
    return Err{"ساعت تعرفه ویژه نامعتبر است"};
  // A type must keep at least one mode, so a save cannot be used to remove them all.
  if (t.modes.empty()) return Err{"حداقل یک تعرفه تعریف کنید"};
  TH_CHECK(db::require_non_negative(t.rental_daily_price, "قیمت کرایه روزانه"));
  TH_CHECK(require_daily_price_bound(t.rental_daily_price));
  std::set<std::string> seen;
  for (TariffMode& m : t.modes) {
    // The name comes first because the duplicate and bound messages below quote it.
    TH_TRY(m.name, required_text(m.name, "نام تعرفه"));
    // Names are compared in lower case, so "VIP" and "vip" in one list count as duplicates; the
    // stored name keeps its own case.
    if (!seen.insert(unicode_lower(m.name)).second) return Err{"تعرفه «" + m.name + "» تکراری است"};
    TH_CHECK(db::require_non_negative(m.hourly_price, "قیمت تعرفه"));
    TH_CHECK(require_hourly_bound(m.hourly_price, "قیمت تعرفه", m.name));
    TH_CHECK(db::require_non_negative(m.special_hourly_price, "قیمت تعرفه ویژه"));
    TH_CHECK(require_hourly_bound(m.special_hourly_price, "قیمت تعرفه ویژه", m.name));
  }
  return ok();
}

// A submitted mode id must name a mode of this type (removed ones included): any other id would
// be dropped for a new row while the type's own modes, perhaps one a bill runs on, go inactive.
Result<void> require_own_modes(const db::Connection& conn, std::optional<int64_t> type_id,
                               const std::vector<TariffMode>& modes) {
  for (const TariffMode& m : modes) {
    if (!m.id) continue;
    // Stays empty for a type that is still being created, so any mode id sent with a new type is
    // refused.
    std::optional<int64_t> own;
    if (type_id) {
      TH_TRY(own, db::with_context(query_int(conn, "SELECT 1 FROM tariff_modes WHERE id = ?1 AND station_type_id = ?2",
                                             *m.id, *type_id),
                                   kSaveModesFailed));
    }
    if (!own) return Err{"تعرفه «" + m.name + "» از تعرفه\u200cهای این نوع ایستگاه نیست"};
  }
  return ok();
}

// Deactivates every mode of the type, then brings back or inserts exactly the submitted ones.
Result<void> replace_modes(const db::Connection& conn, int64_t type_id, const std::vector<TariffMode>& modes) {
  // Submitted modes are switched on again below; those left out stay inactive but keep their rows.
  TH_CHECK(execute(conn, "UPDATE tariff_modes SET active = 0 WHERE station_type_id = ?1", type_id));
  // Sets `active` back to 1, so a mode removed earlier can return under its old id.
  TH_TRY(db::Statement update,
         conn.prepare("UPDATE tariff_modes SET name = ?1, hourly_price = ?2, special_hourly_price = ?3, "
                      "sort_order = ?4, active = 1 WHERE id = ?5 AND station_type_id = ?6"));
  TH_TRY(db::Statement insert,
         conn.prepare("INSERT INTO tariff_modes (station_type_id, name, hourly_price, special_hourly_price, "
                      "sort_order) VALUES (?1, ?2, ?3, ?4, ?5)"));
  // A mode id sent twice in one list would otherwise fold two modes into one row.
  std::set<int64_t> reused;
  // The index becomes the sort order, starting at 0. For the ids 5, none, 5, the first updates row
  // 5 at position 0, and the other two are inserted as new rows at positions 1 and 2.
  for (size_t i = 0; i < modes.size(); ++i) {
    const TariffMode& m = modes[i];
    const auto position = static_cast<int64_t>(i);
    if (m.id && reused.insert(*m.id).second) {
      // The prepared statement is reused across the loop and must be reset before it is bound and
      // run again.
      update.reset();
      update.bind_all(m.name, m.hourly_price, m.special_hourly_price, position, *m.id, type_id);
      TH_CHECK(update.run());
      // With no row matched, control falls through to the insert, so the mode is still stored.
      if (conn.changes() > 0) continue;
    }
    insert.reset();
    insert.bind_all(type_id, m.name, m.hourly_price, m.special_hourly_price, position);
    TH_CHECK(insert.run());
  }
  return ok();
}

// Takes the type by value because validation rewrites its texts. Any return before the commit
// leaves the changes uncommitted, so a refused mode list also discards the type row written before
// it.
Result<int64_t> save_station_type(const db::Database& database, StationType t) {
  const int64_t now = now_unix_seconds();
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  TH_CHECK(validate_station_type(t));

  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kSaveTypeFailed)));
  // The type's own id is passed as the exception, so saving it under an unchanged name is no
  // clash.
  TH_TRY(std::optional<int64_t> clash, db::with_context(find_station_type_named(conn, t.name, t.id), kSaveTypeFailed));
  if (clash) return Err{"نوع ایستگاه «" + t.name + "» از قبل وجود دارد"};

  int64_t type_id = 0;
  if (!t.id) {
    TH_TRY(int64_t sort_order, db::with_context(next_station_type_sort_order(conn), kSaveTypeFailed));
    TH_CHECK(db::with_context(execute(conn,
                                      "INSERT INTO station_types (name, icon, sort_order, special_enabled, "
                                      "special_start_minute, special_end_minute, created_at, rental_daily_price) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                                      t.name, t.icon, sort_order, t.special_enabled, t.special_start_minute,
                                      t.special_end_minute, now, t.rental_daily_price),
                              kSaveTypeFailed));
    // Read before replace_modes runs, because its inserts would change the last row id.
    type_id = conn.last_insert_rowid();
  } else {
    type_id = *t.id;
    TH_CHECK(db::with_context(execute(conn,
                                      "UPDATE station_types SET name = ?1, icon = ?2, special_enabled = ?3, "
                                      "special_start_minute = ?4, special_end_minute = ?5, rental_daily_price = ?6 "
                                      "WHERE id = ?7 AND active = 1",
                                      t.name, t.icon, t.special_enabled, t.special_start_minute, t.special_end_minute,
                                      t.rental_daily_price, type_id),
                              kSaveTypeFailed));
    // SQLite counts matched rows even when the values are unchanged, so zero means that the id is
    // unknown or the type inactive.
    if (conn.changes() == 0) return Err{"نوع ایستگاه پیدا نشد"};
  }
  // Uses the submitted id, not `type_id`, so a new type is still seen as having no modes of its
  // own. It must run before replace_modes, whose insert fallback would accept a foreign id as a
  // new mode.
  TH_CHECK(require_own_modes(conn, t.id, t.modes));
  TH_CHECK(db::with_context(replace_modes(conn, type_id, t.modes), kSaveModesFailed));
  TH_CHECK(tx.commit());
  return type_id;
}

// Refused while active stations use the type; inactive ones do not hold it back. An id that
// matches no row changes nothing and still succeeds.
Result<void> delete_station_type(const db::Database& database, int64_t id) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  TH_TRY(
      std::optional<int64_t> stations,
      db::with_context(query_int(conn, "SELECT COUNT(*) FROM stations WHERE station_type_id = ?1 AND active = 1", id),
                       kDeleteTypeFailed));
  if (stations.value_or(0) > 0) return Err{"ابتدا ایستگاه\u200cهای این نوع را حذف یا به نوع دیگری منتقل کنید"};
  return db::with_context(execute(conn, "UPDATE station_types SET active = 0 WHERE id = ?1", id), kDeleteTypeFailed);
}

}  // namespace

// Inactive types count too, so a new type is placed after them as well: a highest order of 7 gives
// 8, and an empty table gives 1.
Result<int64_t> next_station_type_sort_order(const db::Connection& conn) {
  TH_TRY(std::optional<int64_t> next, query_int(conn, "SELECT COALESCE(MAX(sort_order), 0) + 1 FROM station_types"));
  return next.value_or(1);
}

// Answers an empty optional when the name is free. `IS NOT` is needed for a new type: with a null
// exception it is true for every row, whereas `<>` would yield null and find no clash. The name
// must arrive trimmed, as only the stored side is trimmed in the SQL.
Result<std::optional<int64_t>> find_station_type_named(const db::Connection& conn, std::string_view trimmed_name,
                                                       std::optional<int64_t> except_id) {
  // The database's own lower() and trim(): ASCII letters fold, only blanks trim, as its unique
  // index on active names does.
  return query_int(conn,
                   "SELECT id FROM station_types WHERE active = 1 AND lower(trim(name)) = lower(?1) "
                   "AND id IS NOT ?2 LIMIT 1",
                   trimmed_name, except_id);
}

// The save command pairs its reader with its function, so the StationType built by the first is
// what the second receives.
void register_station_type_commands(Registry& r) {
  add_database_command(r, "list_station_types", list_station_types);
  add_input_command(r, "save_station_type", read_station_type, save_station_type);
  add_id_command(r, "delete_station_type", delete_station_type);
}

}  // namespace tallyhub::commands
