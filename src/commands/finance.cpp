#include "commands/finance.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "billing/tariff.hpp"
#include "commands/modules.hpp"
#include "commands/record_sql.hpp"
#include "core/clock.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kSalesFailed = "خواندن فروش ناموفق بود";
constexpr std::string_view kMovementsFailed = "خواندن دریافتی\u200cها ناموفق بود";
constexpr std::string_view kReportFailed = "خواندن گزارش ناموفق بود";
constexpr std::string_view kUsageFailed = "خواندن کارکرد ایستگاه\u200cها ناموفق بود";
constexpr std::string_view kTooLarge = "مقدار از بازه عدد صحیح 64 بیتی بیرون است";
constexpr size_t kTopCustomers = 30;

// Bills settled in [?1, ?2). The unary plus keeps the planner off the status index, which would
// read every settled bill of all time, on a file without statistics.
#define SETTLED_IN_PERIOD "+s.status='settled' AND s.settled_at>=?1 AND s.settled_at<?2"

// Segments of bills that are not cancelled and overlap [?1, ?2), an open one ending at ?3. The
// overlap is written on ended_at (closed after the start, or still open) so that the ended_at
// index reads from the period's start on rather than every segment before its end.
std::string segments_query(std::string_view columns, std::string_view joins, std::string_view tail) {
  return "SELECT " + std::string(columns) + " FROM session_segments AS g JOIN sessions AS s ON s.id=g.session_id " +
         std::string(joins) +
         " WHERE s.status!='cancelled' AND g.started_at<?2 AND (g.ended_at>?1 OR (g.ended_at IS NULL AND ?3>?1)) " +
         std::string(tail);
}

// The period's settled bills, each written as it is read: a year's rows go straight into the
// reply without a list of records in between.
Result<void> write_sales(db::JsonWriter& w, const db::Connection& conn, int64_t from, int64_t to) {
  w.begin_array();
  TH_CHECK(for_each_row(
      conn, kSalesFailed,
      "SELECT s.settled_at, s.station_id IS NULL, s.play_seconds, s.play_amount, s.products_amount, "
      "COALESCE((SELECT wide_sum(i.unit_cost, i.quantity) FROM session_items AS i "
      "WHERE i.session_id=s.id AND i.kind='product'), 0), "
      "s.services_amount, s.rental_amount, s.discount_amount, s.rounding_amount, s.total_amount, s.debt_amount "
      "FROM sessions AS s WHERE " SETTLED_IN_PERIOD " ORDER BY s.settled_at, s.id",
      [&](const db::Row& st) {
        db::write_json(w, SaleRow{st.int64(0), st.int64(1) != 0, st.int64(2), st.int64(3), st.int64(4), st.wide(5),
                                  st.int64(6), st.int64(7), st.int64(8), st.int64(9), st.int64(10), st.int64(11)});
      },
      from, to));
  w.end_array();
  return ok();
}

// Payments and wallet rows share one shape: timestamp, kind, method or null, amount.
Result<void> write_money_movements(db::JsonWriter& w, const db::Connection& conn, std::string_view sql, int64_t from,
                                   int64_t to) {
  w.begin_array();
  TH_CHECK(for_each_row(
      conn, kMovementsFailed, sql,
      [&](const db::Row& st) {
        db::write_json(w, MoneyMovement{st.int64(0), st.text(1), st.optional_text(2), st.int64(3)});
      },
      from, to));
  w.end_array();
  return ok();
}

Result<std::vector<ReportItem>> load_items(const db::Connection& conn, int64_t from, int64_t to) {
  std::vector<ReportItem> out;
  // Items are told apart by kind and id; the name only separates items that carry no id, so an
  // item without ids never merges with one whose id happens to read like its name.
  TH_CHECK(for_each_row(
      conn, kReportFailed,
      "SELECT i.kind, MAX(i.name), COALESCE(MAX(c.name), ''), wide_sum(i.quantity), "
      "wide_sum(i.unit_price, i.quantity), wide_sum(i.unit_cost, i.quantity) "
      "FROM session_items AS i JOIN sessions AS s ON s.id=i.session_id "
      "LEFT JOIN products AS p ON i.kind='product' AND p.id=i.product_id "
      "LEFT JOIN product_categories AS c ON c.id=p.category_id "
      "WHERE " SETTLED_IN_PERIOD
      " "
      "GROUP BY i.kind, i.product_id, i.service_id, "
      "CASE WHEN i.product_id IS NULL AND i.service_id IS NULL THEN i.name END "
      // Ordered by the float sum: the exact one is a text once past 64 bits.
      "ORDER BY total(i.unit_price*i.quantity) DESC, 1, 2",
      [&](const db::Row& st) {
        out.push_back(ReportItem{st.text(0), st.text(1), st.text(2), st.wide(3), st.wide(4), st.wide(5)});
      },
      from, to));
  return out;
}

Result<std::vector<TopCustomer>> load_top_customers(const db::Connection& conn, int64_t from, int64_t to) {
  std::vector<TopCustomer> out;
  TH_CHECK(for_each_row(
      conn, kReportFailed,
      "SELECT c.id, c.code, trim(c.first_name || ' ' || c.last_name), COUNT(*), wide_sum(s.play_seconds), "
      "wide_sum(s.total_amount) FROM sessions AS s JOIN customers AS c ON c.id=s.customer_id "
      "WHERE " SETTLED_IN_PERIOD " GROUP BY c.id ORDER BY total(s.total_amount) DESC, 4 DESC, c.id LIMIT ?3",
      [&](const db::Row& st) {
        out.push_back(TopCustomer{st.int64(0), st.int64(1), st.text(2), st.int64(3), st.wide(4), st.wide(5)});
      },
      from, to, static_cast<int64_t>(kTopCustomers)));
  return out;
}

Result<void> load_bill_totals(const db::Connection& conn, int64_t from, int64_t to, ReportDetails& r) {
  return for_each_row(
      conn, kReportFailed,
      "SELECT COUNT(*) FILTER (WHERE s.customer_id IS NULL), "
      "COALESCE(wide_sum(s.total_amount) FILTER (WHERE s.customer_id IS NULL), 0), "
      "COUNT(*) FILTER (WHERE s.customer_id IS NOT NULL), "
      "COALESCE(wide_sum(s.total_amount) FILTER (WHERE s.customer_id IS NOT NULL), 0), "
      "COUNT(DISTINCT s.customer_id) FROM sessions AS s WHERE " SETTLED_IN_PERIOD,
      [&](const db::Row& st) {
        r.walk_in_bills = st.int64(0);
        r.walk_in_amount = st.wide(1);
        r.member_bills = st.int64(2);
        r.member_amount = st.wide(3);
        r.member_count = st.int64(4);
      },
      from, to);
}

struct SegmentRow {
  int64_t bill_id;
  int64_t station_id;
  std::string station_name;
  std::string type_name;
  billing::TariffSpan tariff;
};

// Walks the segments in start order: clips each to the period and to now, values the piece by
// its tariff and adds it to its station; the stations' amounts are rounded once at the end.
Result<void> load_station_usage_and_spans(const db::Connection& conn, int64_t from, int64_t to, int64_t now,
                                          ReportDetails& r) {
  std::vector<StationAccumulator> stations;
  std::unordered_set<int64_t> bills;
  std::optional<std::string> failure;
  TH_CHECK(for_each_row(
      conn, kReportFailed,
      segments_query("g.session_id, g.station_id, COALESCE(st.name, g.station_name), COALESCE(t.name, ''), "
                     "g.hourly_price, g.special_hourly_price, g.special_enabled, g.special_start_minute, "
                     "g.special_end_minute, g.started_at, g.ended_at",
                     "LEFT JOIN stations AS st ON st.id=g.station_id "
                     "LEFT JOIN station_types AS t ON t.id=st.station_type_id",
                     "ORDER BY g.started_at, g.id"),
      [&](const db::Row& st) {
        if (failure) return;
        const int64_t start = std::max(st.int64(9), from);
        const int64_t end = std::min({st.optional_int64(10).value_or(now), to, now});
        int64_t seconds = 0;
        if (end <= start) return;
        if (__builtin_sub_overflow(end, start, &seconds)) {
          failure = std::string(kTooLarge);
          return;
        }
        r.spans.push_back(PlaySpan{start, end});
        const billing::TariffSpan piece{start,       end,        st.int64(4), st.int64(5), st.int64(6) != 0,
                                        st.int64(7), st.int64(8)};
        const int64_t station_id = st.int64(1);
        auto acc = std::find_if(stations.begin(), stations.end(),
                                [&](const StationAccumulator& a) { return a.station_id == station_id; });
        if (acc == stations.end()) {
          stations.push_back(StationAccumulator{station_id, st.text(2), st.text(3), 0, 0, {}});
          acc = std::prev(stations.end());
        }
        acc->seconds += seconds;
        acc->sum += billing::price_segment(piece, end);
        const int64_t bill_id = st.int64(0);
        bills.insert(bill_id);
        if (std::find(acc->bill_ids.begin(), acc->bill_ids.end(), bill_id) == acc->bill_ids.end())
          acc->bill_ids.push_back(bill_id);
      },
      from, to, now));
  if (failure) return Err{db::error_with_context(kReportFailed, *failure)};
  r.station_bills = static_cast<int64_t>(bills.size());
  TH_TRY(r.stations, finish_station_usage(stations));
  return ok();
}

Result<int64_t> read_single_integer(const db::Connection& conn, std::string_view sql) {
  int64_t value = 0;
  TH_CHECK(for_each_row(conn, kReportFailed, sql, [&](const db::Row& st) { value = st.int64(0); }));
  return value;
}

Result<int64_t> count_active_stations(const db::Connection& conn) {
  return read_single_integer(conn, "SELECT COUNT(*) FROM stations WHERE active=1");
}

// Every customer's balance over all time, active or not, read once from the balance index: the
// positive ones add up to the credit held, the negative ones are the debtors, most owed first.
Result<void> load_balances(const db::Connection& conn, ReportDetails& r) {
  __int128 credit = 0;
  std::vector<Debtor> debtors;
  TH_CHECK(for_each_row(
      conn, kReportFailed,
      "SELECT b.customer_id, b.balance, c.id IS NOT NULL, COALESCE(c.code, 0), "
      "COALESCE(trim(c.first_name || ' ' || c.last_name), ''), COALESCE(c.phone, '') "
      "FROM (SELECT customer_id, wide_sum(amount) AS balance, total(amount) AS near FROM wallet_transactions "
      "GROUP BY customer_id) AS b "
      "LEFT JOIN customers AS c ON c.id=b.customer_id WHERE b.balance<>0 ORDER BY b.near, b.customer_id",
      [&](const db::Row& st) {
        const db::WideInt balance = st.wide(1);
        if (balance.value > 0) {
          credit += balance.value;
        } else if (st.int64(2) != 0) {
          debtors.push_back(Debtor{st.int64(0), st.int64(3), st.text(4), st.text(5), balance});
        }
      }));
  r.wallet_credit = credit;
  r.debtors = std::move(debtors);
  return ok();
}

// The three reports take the same two arguments, read before the state.
Result<Reply> period_command(const Call& c, const auto& body) {
  const int64_t from = c.args().integer("from");
  const int64_t to = c.args().integer("to");
  TH_TRY(db::Database database, c.database());
  return to_reply(body(database, from, to));
}

#undef SETTLED_IN_PERIOD

}  // namespace

Result<std::vector<StationUsage>> finish_station_usage(const std::vector<StationAccumulator>& accumulators) {
  std::vector<StationUsage> out;
  out.reserve(accumulators.size());
  for (const auto& a : accumulators) {
    const __int128 amount = (a.sum + 1800) / 3600;  // truncates toward zero
    out.push_back(StationUsage{a.station_id, a.station_name, a.type_name, a.seconds,
                               static_cast<int64_t>(a.bill_ids.size()), amount});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const StationUsage& x, const StationUsage& y) { return x.seconds.value > y.seconds.value; });
  return out;
}

Result<Reply> write_finance_rows(const db::Database& database, int64_t from, int64_t to) {
  TH_TRY(const db::ReadSnapshot snapshot, db::read_snapshot(database.db_path));
  const db::Connection& conn = snapshot.conn();
  // The keys and their order are FinanceRows'.
  db::JsonWriter w;
  w.begin_object();
  w.key("sales");
  TH_CHECK(write_sales(w, conn, from, to));
  w.key("payments");
  TH_CHECK(write_money_movements(w, conn,
                                 "SELECT p.created_at, p.method, p.method, p.amount FROM payments AS p "
                                 "JOIN sessions AS s ON s.id=p.session_id WHERE s.status!='cancelled' "
                                 "AND p.created_at>=?1 AND p.created_at<?2 ORDER BY p.created_at, p.id",
                                 from, to));
  w.key("wallet");
  TH_CHECK(write_money_movements(w, conn,
                                 "SELECT created_at, kind, method, amount FROM wallet_transactions "
                                 "WHERE created_at>=?1 AND created_at<?2 ORDER BY created_at, id",
                                 from, to));
  w.key("expenses");
  TH_TRY(const std::vector<Expense> expenses, load_expenses(conn, from, to));
  db::write_json(w, expenses);
  w.end_object();
  return Reply::written(w.take());
}

Result<ReportDetails> load_report_details(const db::Database& database, int64_t from, int64_t to) {
  TH_TRY(const db::ReadSnapshot snapshot, db::read_snapshot(database.db_path));
  const db::Connection& conn = snapshot.conn();
  // One instant ties the segment filter, the clipping and the pricing together.
  const int64_t now = now_unix_seconds();
  ReportDetails r;
  TH_TRY(r.items, load_items(conn, from, to));
  TH_TRY(r.customers, load_top_customers(conn, from, to));
  TH_CHECK(load_bill_totals(conn, from, to, r));
  TH_CHECK(load_station_usage_and_spans(conn, from, to, now, r));
  TH_TRY(r.active_stations, count_active_stations(conn));
  TH_CHECK(load_balances(conn, r));
  return r;
}

Result<std::vector<StationUsageTotal>> load_station_usage(const db::Database& database, int64_t from, int64_t to) {
  TH_TRY(const db::ReadSnapshot snapshot, db::read_snapshot(database.db_path));
  const db::Connection& conn = snapshot.conn();
  const int64_t now = now_unix_seconds();
  std::vector<StationUsageTotal> out;
  // Unlike the report, a closed segment ends where it was stored to end (not cut at now), and a
  // station row that is gone is named by the greatest copied name of its segments.
  TH_CHECK(for_each_row(
      conn, kUsageFailed,
      segments_query("g.station_id, COALESCE(MAX(st.name), MAX(g.station_name)), "
                     "wide_sum(MAX(0, MIN(COALESCE(g.ended_at, ?3), ?2) - MAX(g.started_at, ?1))), "
                     "COUNT(DISTINCT g.session_id)",
                     "LEFT JOIN stations AS st ON st.id=g.station_id",
                     // Grouped by an expression, so the planner never reads every segment ever
                     // through the station index just to have them in station order.
                     "GROUP BY +g.station_id "
                     "ORDER BY total(MAX(0, MIN(COALESCE(g.ended_at, ?3), ?2) - MAX(g.started_at, ?1))) DESC, "
                     "g.station_id"),
      [&](const db::Row& st) {
        out.push_back(StationUsageTotal{st.int64(0), st.text(1), st.wide(2), st.int64(3)});
      },
      from, to, now));
  return out;
}

void register_finance_commands(Registry& r) {
  r.add_read("get_finance_rows", [](const Call& c) { return period_command(c, write_finance_rows); });
  r.add_read("get_report_details", [](const Call& c) { return period_command(c, load_report_details); });
  r.add_read("get_station_usage", [](const Call& c) { return period_command(c, load_station_usage); });
}

}  // namespace tallyhub::commands
