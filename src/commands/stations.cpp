/*
 * Lists, saves and removes stations and registers these as commands. A save arrives as a record
 * that read_station turns into a Station; save_station then checks it against the active types and
 * stations before inserting or updating a row. Removal only clears the active flag, and the list,
 * the number check and the update all look at active rows alone, so a removed station drops out of
 * them while its row stays. The functions share no state: each opens its own connection from the
 * database path.
 */
#include "commands/lookups.hpp"
#include "commands/modules.hpp"
#include "commands/record_commands.hpp"
#include "commands/record_sql.hpp"
#include "commands/text.hpp"
#include "core/clock.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kSaveFailed = "ذخیره ایستگاه ناموفق بود";
constexpr std::string_view kDeleteFailed = "حذف ایستگاه ناموفق بود";

// An empty id asks save_station for a new row; a filled one names the row to update.
struct Station {
  std::optional<int64_t> id;
  int64_t number = 0;
  std::string name;
  int64_t station_type_id = 0;
  // Empty means the type's price applies. save_station stores either NULL or a positive price, so
  // a 0 sent by the caller comes back empty from the list.
  std::optional<int64_t> rental_daily_price;
};

// The keys are the same five that read_station accepts, so a listed station can be edited and sent
// back in the same shape. A key renamed here has to be renamed there too.
template <class Out>
void describe(Out& out, const Station& s) {
  out("id", s.id);
  out("number", s.number);
  out("name", s.name);
  out("stationTypeId", s.station_type_id);
  out("rentalDailyPrice", s.rental_daily_price);
}

// Only picks the fields out of the record. That the number is positive, the name visible and the
// type active is checked in save_station.
Station read_station(const Args& args) {
  const Record r = args.record("input", "Station", {"id", "number", "name", "stationTypeId", "rentalDailyPrice"});
  Station s;
  s.id = r.optional_integer("id");
  s.number = r.integer("number");
  s.name = r.text("name");
  s.station_type_id = r.integer("stationTypeId");
  s.rental_daily_price = r.optional_amount("rentalDailyPrice");
  return s;
}

Result<std::vector<Station>> list_stations(const db::Database& database) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  // The type's own active flag is not looked at: a station is listed while it is active.
  return query_rows(conn, "خواندن ایستگاه\u200cها ناموفق بود",
                    "SELECT s.id, s.number, s.name, s.station_type_id, s.rental_daily_price "
                    "FROM stations AS s JOIN station_types AS t ON t.id = s.station_type_id "
                    "WHERE s.active = 1 ORDER BY t.sort_order, t.id, s.number",
                    [](const db::Row& st) {
                      // Columns are read by position, so this order must follow the SELECT list
                      // and the fields of Station.
                      return Station{st.int64(0), st.int64(1), st.text(2), st.int64(3), st.optional_int64(4)};
                    });
}

// Returns the id of the row written, whether inserted or updated. All checks come before the first
// write, so a refused station changes nothing.
Result<int64_t> save_station(const db::Database& database, Station s) {
  const int64_t now = now_unix_seconds();
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  // From here on s.name is the trimmed text, which is what gets stored. A name made only of
  // invisible characters is refused as if it were empty.
  TH_TRY(s.name, required_text(s.name, "نام ایستگاه"));
  if (s.number <= 0) return Err{"شماره ایستگاه باید بزرگ\u200cتر از صفر باشد"};
  if (s.rental_daily_price && *s.rental_daily_price < 0) return Err{"قیمت کرایه نامعتبر است"};
  if (s.rental_daily_price) TH_CHECK(require_daily_price_bound(*s.rental_daily_price));
  // A price of 0 means none of its own: the station rents at its type's price.
  const std::optional<int64_t> own_price =
      s.rental_daily_price && *s.rental_daily_price > 0 ? s.rental_daily_price : std::nullopt;

  // Checked on updates too: a station whose type has been removed can be saved only by moving it
  // to an active type.
  TH_TRY(
      std::optional<int64_t> type_found,
      db::with_context(query_int(conn, "SELECT 1 FROM station_types WHERE id = ?1 AND active = 1", s.station_type_id),
                       kSaveFailed));
  if (!type_found) return Err{"نوع ایستگاه را انتخاب کنید"};
  // Numbers are unique per type among active stations, so two types may each have a number 3. IS
  // NOT matters for a new station: its id is NULL, and "id <> NULL" would match no row and miss
  // every clash. With id 7, row 7 itself is skipped, so a station can be saved again under its own
  // number.
  TH_TRY(std::optional<int64_t> clash,
         db::with_context(query_int(conn,
                                    "SELECT 1 FROM stations WHERE number = ?1 AND station_type_id = ?2 AND active = 1 "
                                    "AND id IS NOT ?3",
                                    s.number, s.station_type_id, s.id),
                          kSaveFailed));
  if (clash) return Err{"این نوع دستگاه ایستگاه شماره " + std::to_string(s.number) + " دارد"};

  if (s.id) {
    TH_CHECK(db::with_context(execute(conn,
                                      "UPDATE stations SET number = ?1, name = ?2, station_type_id = ?3, "
                                      "rental_daily_price = ?4 WHERE id = ?5 AND active = 1",
                                      s.number, s.name, s.station_type_id, own_price, *s.id),
                              kSaveFailed));
    // SQLite counts the rows an UPDATE matches, even when the values stay the same. Zero therefore
    // means there is no active station with this id, not that nothing was edited.
    if (conn.changes() == 0) return Err{"ایستگاه پیدا نشد"};
    return *s.id;
  }
  // The active column is not listed, so a new row takes the table's default for it.
  TH_CHECK(
      db::with_context(execute(conn,
                               "INSERT INTO stations (number, name, station_type_id, created_at, rental_daily_price) "
                               "VALUES (?1, ?2, ?3, ?4, ?5)",
                               s.number, s.name, s.station_type_id, now, own_price),
                       kSaveFailed));
  // The value belongs to this connection, which no other call shares, so an insert made elsewhere
  // at the same moment cannot change it.
  return conn.last_insert_rowid();
}

// Refuses while a bill is open, then clears the flag. The number becomes free at once: after
// number 4 is removed, another station of that type may take it. An id that matches no row also
// ends in success, since the count of changed rows is not looked at.
Result<void> delete_station(const db::Database& database, int64_t id) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  // A take-home rental holds its station while it runs, so rentals count as open bills too.
  TH_TRY(bool open_bill, db::with_context(station_has_open_bill(conn, id), kDeleteFailed));
  if (open_bill) return Err{"این ایستگاه صورت\u200cحساب باز دارد؛ ابتدا آن را تسویه کنید"};
  return db::with_context(execute(conn, "UPDATE stations SET active = 0 WHERE id = ?1", id), kDeleteFailed);
}

}  // namespace

// For save_station the reader comes first and its result becomes the second argument of the
// handler, so the two types must agree.
void register_station_commands(Registry& r) {
  add_database_command(r, "list_stations", list_stations);
  add_input_command(r, "save_station", read_station, save_station);
  add_id_command(r, "delete_station", delete_station);
}

}  // namespace tallyhub::commands
