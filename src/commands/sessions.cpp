/*
 * Opens play bills and reads them back, either as the whole station board or one at a time. A
 * start writes the bill and its first segment in one transaction, so neither exists without the
 * other. The board is read in steps: active stations with the id of their open bill, then each of
 * those bills, then the takings since the given day start. Amounts of open bills are computed at
 * reading time from the stored rows, so each reader passes in an instant.
 */
#include "commands/sessions.hpp"

#include "commands/bills.hpp"
#include "commands/lookups.hpp"
#include "commands/modules.hpp"
#include "commands/record_sql.hpp"
#include "commands/references.hpp"
#include "commands/text.hpp"
#include "core/clock.hpp"

namespace tallyhub::commands {
namespace {

// Returns a bare Err so that functions with different Result types can all return it directly.
Err failed(std::string_view context, const std::string& error) { return Err{db::error_with_context(context, error)}; }

// The reader for the start command; a missing note becomes an empty string.
StartInput read_start_input(const Args& args) {
  const Record r =
      args.record("input", "StartInput", {"stationId", "modeId", "limitKind", "limitValue", "customerId", "note"});
  // The values are matched to StartInput by position, so a field added or moved there must be
  // added or moved here too.
  return StartInput{
      r.integer("stationId"),           r.integer("modeId"),  r.text("limitKind"), r.optional_amount("limitValue"),
      r.optional_integer("customerId"), r.text_or("note", "")};
}

// Fills `open_bills` in step with the returned stations: entry i belongs to station i and is empty
// when that station is free. Both pushes must stay in the same row callback.
Result<std::vector<BoardStation>> read_board_stations(const db::Connection& conn,
                                                      std::vector<std::optional<int64_t>>& open_bills) {
  constexpr std::string_view kReadFailed = "خواندن ایستگاه‌ها ناموفق بود";
  std::vector<BoardStation> stations;
  TH_CHECK(for_each_row(
      conn, kReadFailed,
      "SELECT s.id, s.number, s.name, s.station_type_id, t.name, t.icon, "
      "(SELECT o.id FROM sessions o WHERE o.station_id = s.id AND o.status IN ('running', 'paused', 'stopped')), "
      "COALESCE(s.rental_daily_price, t.rental_daily_price) "
      "FROM stations s JOIN station_types t ON t.id = s.station_type_id "
      "WHERE s.active = 1 ORDER BY t.sort_order, t.id, s.number",
      [&](const db::Row& r) {
        // Column 6 is skipped here because it is the open bill's id, which goes to the parallel
        // list below; the daily price is column 7, the station's own or else its type's.
        stations.push_back(
            {r.int64(0), r.int64(1), r.text(2), r.int64(3), r.text(4), r.text(5), r.int64(7), std::nullopt, {}});
        open_bills.push_back(r.optional_int64(6));
      }));
  return stations;
}

}  // namespace

Result<int64_t> start_session(const db::Database& database, const StartInput& input) {
  constexpr std::string_view kStartFailed = "شروع بازی ناموفق بود";
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  const int64_t now = now_unix_seconds();
  // The limit and the note are checked before the transaction begins, so bad input never starts
  // one.
  TH_TRY(const std::optional<int64_t> limit_value, validate_limit(input.limit_kind, input.limit_value));
  TH_TRY(const std::string note, note_text(input.note, "یادداشت"));

  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kStartFailed)));
  auto has_open = station_has_open_bill(conn, input.station_id);
  if (!has_open) return failed(kStartFailed, has_open.error());
  if (*has_open) return Err{std::string(kStationHasOpenBill)};
  TH_TRY(const StationTariff found, find_tariff(conn, input.station_id, input.mode_id));
  TH_CHECK(require_customer_row(conn, input.customer_id, kStartFailed));

  // The unique index on open bills per station is the last guard against a second start
  // that slipped past the check above.
  auto st = conn.prepare(
      "INSERT INTO sessions (station_id, customer_id, status, limit_kind, limit_value, note, started_at, created_at) "
      "VALUES (?1, ?2, 'running', ?3, ?4, ?5, ?6, ?6)");
  if (!st) return failed(kStartFailed, st.error());
  // `now` is bound once and used twice in the SQL, so the start and creation times are identical.
  st->bind_all(input.station_id, input.customer_id, input.limit_kind, limit_value, note, now);
  auto inserted = st->run();
  if (!inserted) return failed(kStartFailed, inserted.error());
  // Must be read before the segment is inserted, since a later insert on this connection can
  // change the last row id.
  const int64_t session_id = conn.last_insert_rowid();

  TH_CHECK(insert_segment(conn, session_id, input.station_id, found.station_name, found.tariff, now, std::nullopt));
  TH_CHECK(tx.commit());
  return session_id;
}

Result<Board> get_board(const db::Database& database, int64_t day_start) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  Board board;
  // One instant serves every bill, so the cards agree with each other and with the `now` sent
  // along.
  board.now = now_unix_seconds();
  std::vector<std::optional<int64_t>> open_bills;
  TH_TRY(board.stations, read_board_stations(conn, open_bills));
  for (size_t i = 0; i < board.stations.size(); ++i) {
    if (!open_bills[i]) continue;
    BoardStation& station = board.stations[i];
    // A failed reading fails the board; a bill whose own figures cannot be computed fails only
    // its card, which still lets the operator cancel it.
    TH_TRY(const billing::BillRows rows, load_bill(conn, *open_bills[i]));
    auto bill = billing::compute_bill(rows, board.now);
    if (bill) {
      station.session = std::move(*bill);
    } else {
      station.session_error =
          BoardSessionError{*open_bills[i], "صورت\u200cحساب شماره " + std::to_string(*open_bills[i]) + " ایستگاه «" +
                                                station.name + "» را نمی\u200cتوان محاسبه کرد: " + bill.error() +
                                                "؛ آن را لغو کنید تا ایستگاه آزاد شود"};
    }
  }

  constexpr std::string_view kTakingsFailed = "خواندن درآمد امروز ناموفق بود";
  // Only the lower bound is tested; the sum is made in 128 bits.
  TH_CHECK(for_each_row(
      conn, kTakingsFailed,
      "SELECT COALESCE(wide_sum(total_amount), 0), COUNT(*) FROM sessions WHERE status = 'settled' AND settled_at >= ?1",
      [&](const db::Row& r) {
        // An aggregate without GROUP BY yields exactly one row, so this runs once even when
        // nothing was settled; the total is then 0.
        board.today_total = r.wide(0);
        board.today_count = r.int64(1);
      },
      day_start));
  return board;
}

// The status is not tested here, and nothing is written.
Result<billing::Bill> get_session(const db::Database& database, int64_t session_id) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  return compute_bill(conn, session_id, now_unix_seconds());
}

// Each handler reads its arguments before asking for the database, so a malformed call is refused
// first.
void register_session_commands(Registry& r) {
  r.add("start_session", [](const Call& c) -> Result<Reply> {
    const StartInput input = read_start_input(c.args());
    TH_TRY(const db::Database database, c.database());
    return to_reply(start_session(database, input));
  });
  r.add("get_board", [](const Call& c) -> Result<Reply> {
    const int64_t day_start = c.args().integer("dayStart");
    TH_TRY(const db::Database database, c.database());
    return to_reply(get_board(database, day_start));
  });
  r.add("get_session", [](const Call& c) -> Result<Reply> {
    const int64_t session_id = c.args().integer("sessionId");
    TH_TRY(const db::Database database, c.database());
    return to_reply(get_session(database, session_id));
  });
}

}  // namespace tallyhub::commands
