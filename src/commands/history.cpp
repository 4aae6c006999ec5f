#include "commands/history.hpp"

#include "commands/modules.hpp"
#include "commands/record_sql.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kReadHistoryFailed = "خواندن سابقه ناموفق بود";

// The per-bill names and payment sums are correlated subqueries served by the session_id
// indexes of session_segments and payments.
constexpr std::string_view kHistoryColumns =
    "SELECT s.id, s.station_id, "
    "COALESCE((SELECT group_concat(DISTINCT g.station_name) FROM session_segments g WHERE g.session_id=s.id), "
    "(SELECT st.name FROM stations st WHERE st.id=s.station_id), ''), "
    "CASE WHEN s.kind='rental' THEN 'کرایه بیرون' ELSE "
    "COALESCE((SELECT group_concat(DISTINCT g.mode_name) FROM session_segments g WHERE g.session_id=s.id), '') END, "
    "s.customer_id, "
    "(SELECT trim(c.first_name || ' ' || c.last_name) FROM customers c WHERE c.id=s.customer_id), "
    "s.status, s.started_at, s.stopped_at, s.settled_at, s.play_seconds, s.play_amount, s.products_amount, "
    "s.services_amount, s.discount_amount, s.rounding_amount, s.total_amount, s.debt_amount, "
    "(SELECT COALESCE(SUM(p.amount),0) FROM payments p WHERE p.session_id=s.id AND p.method='cash'), "
    "(SELECT COALESCE(SUM(p.amount),0) FROM payments p WHERE p.session_id=s.id AND p.method='card'), "
    "(SELECT COALESCE(SUM(p.amount),0) FROM payments p WHERE p.session_id=s.id AND p.method='wallet'), "
    "s.note, s.kind, s.rental_amount FROM sessions AS s ";

// A station's bills are those it holds and those with a segment on it. A segment may start before
// its bill (the computer's clock set back while the bill was open), so no bound on the segment's
// own start finds them all: the period's bills are walked on their start index, newest first, and
// each one's segments looked up by bill (the unary plus keeps the planner off the station's
// segments of all time).
constexpr std::string_view kStationFilter =
    "AND (s.station_id=?4 OR EXISTS (SELECT 1 FROM session_segments g WHERE g.session_id=s.id AND "
    "+g.station_id=?4)) ";

// The unary plus keeps the planner off the status index (every closed bill of all time).
constexpr std::string_view kHistoryFilter =
    "WHERE +s.status IN ('settled','cancelled') AND s.started_at>=?1 AND s.started_at<?2 ";

constexpr std::string_view kHistoryOrder = "ORDER BY s.started_at DESC, s.id DESC LIMIT 2000";

// One text per filter combination, so that each plan uses the index of the filter it has; an
// absent filter's parameter is NULL and tested as such.
std::string history_sql(bool by_customer, bool by_station) {
  std::string sql(kHistoryColumns);
  sql += kHistoryFilter;
  sql += by_customer ? "AND s.customer_id=?3 " : "AND ?3 IS NULL ";
  sql += by_station ? kStationFilter : std::string_view("AND ?4 IS NULL ");
  sql += kHistoryOrder;
  return sql;
}

}  // namespace

Result<std::vector<SessionHistoryRow>> list_session_history(const db::Database& database, int64_t from, int64_t to,
                                                            std::optional<int64_t> customer_id,
                                                            std::optional<int64_t> station_id) {
  TH_TRY(const db::ReadSnapshot snapshot, db::read_snapshot(database.db_path));
  const db::Connection& conn = snapshot.conn();
  std::vector<SessionHistoryRow> rows;
  TH_CHECK(for_each_row(
      conn, kReadHistoryFailed, history_sql(customer_id.has_value(), station_id.has_value()),
      [&](const db::Row& st) {
        SessionHistoryRow r;
        r.id = st.int64(0);
        r.station_id = st.optional_int64(1);
        r.station_names = st.text(2);
        r.mode_names = st.text(3);
        r.customer_id = st.optional_int64(4);
        r.customer_name = st.optional_text(5);
        r.status = st.text(6);
        r.started_at = st.int64(7);
        r.stopped_at = st.optional_int64(8);
        r.settled_at = st.optional_int64(9);
        r.play_seconds = st.int64(10);
        r.play_amount = st.int64(11);
        r.products_amount = st.int64(12);
        r.services_amount = st.int64(13);
        r.discount_amount = st.int64(14);
        r.rounding_amount = st.int64(15);
        r.total_amount = st.int64(16);
        r.debt_amount = st.int64(17);
        r.paid_cash = st.int64(18);
        r.paid_card = st.int64(19);
        r.paid_wallet = st.int64(20);
        r.note = st.text(21);
        r.kind = st.text(22);
        r.rental_amount = st.int64(23);
        rows.push_back(std::move(r));
      },
      from, to, customer_id, station_id));
  return rows;
}

void register_history_commands(Registry& r) {
  r.add_read("list_session_history", [](const Call& c) -> Result<Reply> {
    const int64_t from = c.args().integer("from");
    const int64_t to = c.args().integer("to");
    const std::optional<int64_t> customer_id = c.args().optional_integer("customerId");
    const std::optional<int64_t> station_id = c.args().optional_integer("stationId");
    TH_TRY(db::Database database, c.database());
    return to_reply(list_session_history(database, from, to, customer_id, station_id));
  });
}

}  // namespace tallyhub::commands
