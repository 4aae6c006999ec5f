#pragma once
// The reports' reads: raw money rows of a period, the report figures with station usage
// valued by tariff, and the plain station usage totals. All read only, each on its own connection.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/expenses.hpp"
#include "commands/json.hpp"
#include "core/result.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {

struct SaleRow {
  int64_t settled_at = 0;
  bool is_counter = false;
  int64_t play_seconds = 0;
  int64_t play_amount = 0;
  int64_t products_amount = 0;
  int64_t products_cost = 0;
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
  int64_t quantity = 0;
  int64_t revenue = 0;
  int64_t cost = 0;
};

struct TopCustomer {
  int64_t customer_id = 0;
  int64_t code = 0;
  std::string name;
  int64_t bills = 0;
  int64_t play_seconds = 0;
  int64_t amount = 0;
};

struct StationUsage {
  int64_t station_id = 0;
  std::string station_name;
  std::string type_name;
  int64_t seconds = 0;
  int64_t sessions = 0;
  int64_t amount = 0;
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
  int64_t balance = 0;
};

struct ReportDetails {
  std::vector<ReportItem> items;
  std::vector<TopCustomer> customers;
  int64_t walk_in_bills = 0;
  int64_t walk_in_amount = 0;
  int64_t member_bills = 0;
  int64_t member_amount = 0;
  int64_t member_count = 0;
  std::vector<StationUsage> stations;
  int64_t station_bills = 0;  // distinct bills over all stations: a moved bill is one bill
  int64_t active_stations = 0;
  std::vector<PlaySpan> spans;
  int64_t wallet_credit = 0;
  std::vector<Debtor> debtors;
};

struct StationUsageTotal {
  int64_t station_id = 0;
  std::string station_name;
  int64_t seconds = 0;
  int64_t sessions = 0;
};

// One station's play while the segments are walked: names from its first segment met,
// the tariff sum kept exact (price × seconds) until the one rounding.
struct StationAccumulator {
  int64_t station_id = 0;
  std::string station_name;
  std::string type_name;
  int64_t seconds = 0;
  __int128 sum = 0;
  std::vector<int64_t> bill_ids;
};

void to_json(ojson& j, const SaleRow& r);
void to_json(ojson& j, const MoneyMovement& m);
void to_json(ojson& j, const FinanceRows& f);
void to_json(ojson& j, const ReportItem& i);
void to_json(ojson& j, const TopCustomer& c);
void to_json(ojson& j, const StationUsage& s);
void to_json(ojson& j, const PlaySpan& s);
void to_json(ojson& j, const Debtor& d);
void to_json(ojson& j, const ReportDetails& r);
void to_json(ojson& j, const StationUsageTotal& t);

// Each station's amount rounded once, (sum + 1800) / 3600, stations by seconds descending
// (equal seconds keep their first-met order). Fails only when an amount does not fit 64 bits.
Result<std::vector<StationUsage>> finish_station_usage(const std::vector<StationAccumulator>& accumulators);

// The command bodies over [from, to).
Result<FinanceRows> load_finance_rows(const db::Database& database, int64_t from, int64_t to);
Result<ReportDetails> load_report_details(const db::Database& database, int64_t from, int64_t to);
Result<std::vector<StationUsageTotal>> load_station_usage(const db::Database& database, int64_t from, int64_t to);

}  // namespace tallyhub::commands
