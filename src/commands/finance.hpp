#pragma once
// The reports' reads: raw money rows of a period, the report figures with station usage
// valued by tariff, and the plain station usage totals. All read only, each on its own connection.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/expenses.hpp"
#include "commands/json.hpp"
#include "commands/router.hpp"
#include "core/result.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {

struct SaleRow {
  int64_t settled_at = 0;
  bool is_counter = false;
  int64_t play_seconds = 0;
  int64_t play_amount = 0;
  int64_t products_amount = 0;
  db::WideInt products_cost;  // the cost of goods is not bounded by the bill
  int64_t services_amount = 0;
  int64_t rental_amount = 0;
  int64_t discount_amount = 0;
  int64_t rounding_amount = 0;
  int64_t total_amount = 0;
  int64_t debt_amount = 0;
};

struct MoneyMovement {
  int64_t at = 0;
  std::string kind;
  std::optional<std::string> method;
  int64_t amount = 0;
};

struct FinanceRows {
  std::vector<SaleRow> sales;
  std::vector<MoneyMovement> payments;
  std::vector<MoneyMovement> wallet;
  std::vector<Expense> expenses;
};

struct ReportItem {
  std::string kind;
  std::string name;
  std::string category;
  // Sums over every sale of the period, in 128 bits.
  db::WideInt quantity;
  db::WideInt revenue;
  db::WideInt cost;
};

struct TopCustomer {
  int64_t customer_id = 0;
  int64_t code = 0;
  std::string name;
  int64_t bills = 0;
  db::WideInt play_seconds;
  db::WideInt amount;
};

struct StationUsage {
  int64_t station_id = 0;
  std::string station_name;
  std::string type_name;
  db::WideInt seconds;
  int64_t sessions = 0;
  db::WideInt amount;
};

struct PlaySpan {
  int64_t started_at = 0;
  int64_t ended_at = 0;
};

struct Debtor {
  int64_t customer_id = 0;
  int64_t code = 0;
  std::string name;
  std::string phone;
  db::WideInt balance;
};

struct ReportDetails {
  std::vector<ReportItem> items;
  std::vector<TopCustomer> customers;
  int64_t walk_in_bills = 0;
  db::WideInt walk_in_amount;
  int64_t member_bills = 0;
  db::WideInt member_amount;
  int64_t member_count = 0;
  std::vector<StationUsage> stations;
  int64_t station_bills = 0;  // distinct bills over all stations: a moved bill is one bill
  int64_t active_stations = 0;
  std::vector<PlaySpan> spans;
  db::WideInt wallet_credit;
  std::vector<Debtor> debtors;
};

struct StationUsageTotal {
  int64_t station_id = 0;
  std::string station_name;
  db::WideInt seconds;
  int64_t sessions = 0;
};

// One station's play while the segments are walked: names from its first segment met,
// the tariff sum kept exact (price × seconds) until the one rounding.
struct StationAccumulator {
  int64_t station_id = 0;
  std::string station_name;
  std::string type_name;
  __int128 seconds = 0;
  __int128 sum = 0;
  std::vector<int64_t> bill_ids;
};

template <class Out>
void describe(Out& out, const SaleRow& r) {
  out("settledAt", r.settled_at);
  out("isCounter", r.is_counter);
  out("playSeconds", r.play_seconds);
  out("playAmount", r.play_amount);
  out("productsAmount", r.products_amount);
  out("productsCost", r.products_cost);
  out("servicesAmount", r.services_amount);
  out("rentalAmount", r.rental_amount);
  out("discountAmount", r.discount_amount);
  out("roundingAmount", r.rounding_amount);
  out("totalAmount", r.total_amount);
  out("debtAmount", r.debt_amount);
}

template <class Out>
void describe(Out& out, const MoneyMovement& m) {
  out("at", m.at);
  out("kind", m.kind);
  out("method", m.method);
  out("amount", m.amount);
}

template <class Out>
void describe(Out& out, const FinanceRows& f) {
  out("sales", f.sales);
  out("payments", f.payments);
  out("wallet", f.wallet);
  out("expenses", f.expenses);
}

template <class Out>
void describe(Out& out, const ReportItem& i) {
  out("kind", i.kind);
  out("name", i.name);
  out("category", i.category);
  out("quantity", i.quantity);
  out("revenue", i.revenue);
  out("cost", i.cost);
}

template <class Out>
void describe(Out& out, const TopCustomer& c) {
  out("customerId", c.customer_id);
  out("code", c.code);
  out("name", c.name);
  out("bills", c.bills);
  out("playSeconds", c.play_seconds);
  out("amount", c.amount);
}

template <class Out>
void describe(Out& out, const StationUsage& s) {
  out("stationId", s.station_id);
  out("stationName", s.station_name);
  out("typeName", s.type_name);
  out("seconds", s.seconds);
  out("sessions", s.sessions);
  out("amount", s.amount);
}

template <class Out>
void describe(Out& out, const PlaySpan& s) {
  out("startedAt", s.started_at);
  out("endedAt", s.ended_at);
}

template <class Out>
void describe(Out& out, const Debtor& d) {
  out("customerId", d.customer_id);
  out("code", d.code);
  out("name", d.name);
  out("phone", d.phone);
  out("balance", d.balance);
}

template <class Out>
void describe(Out& out, const ReportDetails& r) {
  out("items", r.items);
  out("customers", r.customers);
  out("walkInBills", r.walk_in_bills);
  out("walkInAmount", r.walk_in_amount);
  out("memberBills", r.member_bills);
  out("memberAmount", r.member_amount);
  out("memberCount", r.member_count);
  out("stations", r.stations);
  out("stationBills", r.station_bills);
  out("activeStations", r.active_stations);
  out("spans", r.spans);
  out("walletCredit", r.wallet_credit);
  out("debtors", r.debtors);
}

template <class Out>
void describe(Out& out, const StationUsageTotal& t) {
  out("stationId", t.station_id);
  out("stationName", t.station_name);
  out("seconds", t.seconds);
  out("sessions", t.sessions);
}

// Each station's amount rounded once, (sum + 1800) / 3600, stations by seconds descending
// (equal seconds keep their first-met order). Fails only when an amount does not fit 64 bits.
Result<std::vector<StationUsage>> finish_station_usage(const std::vector<StationAccumulator>& accumulators);

// The command bodies over [from, to).
// The FinanceRows of [from, to) as a written reply, row by row as they are read.
Result<Reply> write_finance_rows(const db::Database& database, int64_t from, int64_t to);
Result<ReportDetails> load_report_details(const db::Database& database, int64_t from, int64_t to);
Result<std::vector<StationUsageTotal>> load_station_usage(const db::Database& database, int64_t from, int64_t to);

}  // namespace tallyhub::commands
