// Prints the key lists of the back end's records as JSON: {"writers": {type: [keys]}, "readers":
// {type: [keys]}}. The front end's check compares them with its interfaces, so a key added on one
// side only is caught. Writers are called on sample values (or, where they are private to their
// command, reached through the router on a scratch database); readers report their declared keys
// through the record observer as a command starts reading them.
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "billing/bill.hpp"
#include "commands/args.hpp"
#include "commands/backup_files.hpp"
#include "commands/customer_levels.hpp"
#include "commands/expenses.hpp"
#include "commands/finance.hpp"
#include "commands/game_settings.hpp"
#include "commands/history.hpp"
#include "commands/sessions.hpp"
#include "commands/settlement.hpp"
#include "commands/station_types.hpp"
#include "commands/wallet.hpp"
#include "support/test_db.hpp"

namespace {

using tallyhub::commands::json;
using tallyhub::commands::ojson;
using Keys = std::vector<std::string>;

// Both maps are sorted by type name, so the printed JSON has the same type order whatever order
// the samples run in. The key lists themselves keep the order in which they were reported.
std::map<std::string, Keys> readers;
std::map<std::string, Keys> writers;

// Lists the top level only, in the order written, because ojson keeps insertion order. The object
// check matters for a null value: it iterates as empty and would otherwise be recorded as a type
// without keys.
Keys keys_of(const ojson& object) {
  if (!object.is_object()) throw std::runtime_error("not a record: " + object.dump());
  Keys keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Records a type's keys, or checks them when the type is already there. The comparison includes
// order, so "id, name" and "name, id" count as different. StationType goes through here twice,
// once as a default value and once as a listed row, which proves that both forms carry the same
// keys.
void add_writer(const std::string& type, const ojson& object) {
  const Keys keys = keys_of(object);
  // On a repeat, emplace changes nothing and the iterator points at the first list, which is what
  // the next line compares against.
  auto [it, added] = writers.emplace(type, keys);
  if (!added && it->second != keys) throw std::runtime_error("two writers of " + type + " differ");
}

// Needs a T that can be default constructed and converted to ojson. Only keys written for a
// default value are seen.
template <class T>
void write_sample(const std::string& type) {
  add_writer(type, ojson(T{}));
}

// Holds readers to the same rule as add_writer: a type reported by several commands must declare
// the same fields in the same order each time.
void on_record(const std::string& type, const Keys& fields) {
  auto [it, added] = readers.emplace(type, fields);
  if (!added && it->second != fields) throw std::runtime_error("two readers of " + type + " differ");
}

// Parses the raw reply text as ojson, since plain json would sort the keys and lose the writer's
// order. A refused command throws with its name and text, which ends the run in main.
ojson reply(tallyhub::testing::CommandHarness& h, const std::string& command, const json& args) {
  const auto r = h.raw(command, args.dump());
  if (!r.ok) throw std::runtime_error(command + ": " + r.text);
  return ojson::parse(r.text);
}

// A command's reply is not needed: reading its arguments is what reports the record's keys.
void read_only(tallyhub::testing::CommandHarness& h, const std::string& command, const json& args) {
  (void)h.raw(command, args.dump());
}

// Works on values alone, so it can run before the harness exists.
void sample_writers() {
  using namespace tallyhub::commands;
  namespace billing = tallyhub::billing;
  // Since keys_of does not descend, a record nested in another one needs its own line here;
  // sampling the outer record does not cover it.
  write_sample<billing::Bill>("Bill");
  write_sample<billing::BillCustomer>("BillCustomer");
  write_sample<billing::BillSegment>("BillSegment");
  write_sample<billing::BillItem>("BillItem");
  write_sample<billing::BillPayment>("BillPayment");
  write_sample<billing::BillRental>("BillRental");
  write_sample<Board>("Board");
  write_sample<BoardStation>("BoardStation");
  write_sample<BoardSessionError>("BoardSessionError");
  write_sample<SettlementQuote>("SettlementQuote");
  write_sample<SessionHistoryRow>("SessionHistoryRow");
  write_sample<StationType>("StationType");
  write_sample<TariffMode>("TariffMode");
  write_sample<WalletTransaction>("WalletTransaction");
  write_sample<CustomerLevel>("CustomerLevel");
  write_sample<Expense>("Expense");
  write_sample<GameSettings>("GameSettings");
  write_sample<FinanceRows>("FinanceRows");
  write_sample<SaleRow>("SaleRow");
  write_sample<MoneyMovement>("MoneyMovement");
  write_sample<ReportDetails>("ReportDetails");
  write_sample<ReportItem>("ReportItem");
  write_sample<TopCustomer>("TopCustomer");
  write_sample<StationUsage>("StationUsage");
  write_sample<PlaySpan>("PlaySpan");
  write_sample<Debtor>("Debtor");
  write_sample<StationUsageTotal>("StationUsageTotal");
  write_sample<BackupResult>("BackupResult");
  write_sample<BackupHistoryEntry>("BackupHistoryEntry");
}

// Saves one row of each kind first, then reads the lists back. The order matters: the station
// needs the id of the saved type, and a list without rows has no record to take keys from.
void routed_writers(tallyhub::testing::CommandHarness& h) {
  const json type = {
      {"name", "نوع"},           {"icon", "gamepad"},
      {"specialEnabled", false}, {"specialStartMinute", 0},
      {"specialEndMinute", 0},   {"modes", {{{"name", "عادی"}, {"hourlyPrice", 1000}, {"specialHourlyPrice", 1000}}}}};
  // The reply is the new type's id, which the station below refers to.
  const int64_t type_id = reply(h, "save_station_type", {{"input", type}}).get<int64_t>();
  reply(h, "save_station", {{"input", {{"number", 1}, {"name", "یک"}, {"stationTypeId", type_id}}}});
  reply(h, "save_service", {{"input", {{"name", "خدمت"}, {"price", 100}}}});
  reply(h, "save_product_category", {{"input", {{"name", "دسته"}}}});
  reply(h, "save_product", {{"input", {{"name", "کالا"}, {"costPrice", 1}, {"salePrice", 2}}}});
  reply(h, "save_customer", {{"input", {{"firstName", "مشتری"}}}});
  const std::map<std::string, std::string> lists = {
      {"Station", "list_stations"}, {"Service", "list_services"},   {"ProductCategory", "list_product_categories"},
      {"Product", "list_products"}, {"Customer", "list_customers"}, {"StationType", "list_station_types"}};
  for (const auto& [name, command] : lists) {
    const ojson rows = reply(h, command, json::object());
    // Checked here so that the message names the command; rows.at(0) on an empty list would throw
    // without saying which list it was.
    if (!rows.is_array() || rows.empty()) throw std::runtime_error(command + " answered no row");
    add_writer(name, rows.at(0));
  }
  // These three commands answer with a single object, so the reply itself is the record.
  add_writer("ClubData", reply(h, "get_club_data", json::object()));
  add_writer("PasswordStatus", reply(h, "get_settings_password_status", json::object()));
  add_writer("BackupSetting", reply(h, "get_backup_setting", json::object()));
}

// Sees every record reader's declared keys as it starts reading.
struct RecordKeys : tallyhub::commands::ArgsTrace {
  // Plain arguments are not records and have no key list to compare.
  void argument(const std::string&) override {}
  void record(const std::string& type_name, const std::vector<std::string>& fields) override {
    on_record(type_name, fields);
  }
};

// Sends mostly empty records. The observer is told the keys as reading starts, so a command that
// then refuses the input has already reported them, and its outcome can be ignored.
void reader_keys(tallyhub::testing::CommandHarness& h) {
  RecordKeys trace;
  // The trace is a local registered by pointer, so it has to be unregistered before this function
  // returns.
  tallyhub::commands::set_args_trace(&trace);
  const json empty = json::object();
  read_only(h, "start_session", {{"input", empty}});
  read_only(h, "start_rental", {{"input", empty}});
  // The list holds one empty record, because an empty list would give the item reader nothing to
  // start on.
  read_only(h, "add_session_items", {{"sessionId", 1}, {"items", {empty}}});
  read_only(h, "add_session_payment", {{"sessionId", 1}, {"payment", empty}});
  // One call covers two levels: the settlement input and the payment inside its list.
  read_only(h, "settle_session", {{"sessionId", 1}, {"input", {{"payments", {empty}}}}});
  read_only(h, "counter_sale", {{"input", empty}});
  // The type's own fields are filled in so that reading can get as far as the empty mode in its
  // list.
  read_only(h, "save_station_type",
            {{"input",
              {{"name", "نوع"},
               {"icon", "gamepad"},
               {"specialEnabled", false},
               {"specialStartMinute", 0},
               {"specialEndMinute", 0},
               {"modes", {empty}}}}});
  read_only(h, "save_station", {{"input", empty}});
  read_only(h, "save_service", {{"input", empty}});
  read_only(h, "save_product_category", {{"input", empty}});
  read_only(h, "save_product", {{"input", empty}});
  read_only(h, "save_customer", {{"input", empty}});
  read_only(h, "save_customer_levels", {{"levels", {empty}}});
  read_only(h, "save_expense", {{"input", empty}});
  read_only(h, "add_monthly_expenses", {{"input", empty}, {"dates", json::array()}});
  read_only(h, "set_game_settings", {{"settings", empty}});
  // Leaving the pointer set would make any later command call into a destroyed object.
  tallyhub::commands::set_args_trace(nullptr);
}

}  // namespace

// Standard output carries nothing but the finished JSON. It is printed after all three passes, so
// a failure leaves no partial document, only a message on standard error and exit code 1.
int main() {
  try {
    sample_writers();
    tallyhub::testing::CommandHarness h;
    routed_writers(h);
    reader_keys(h);
  } catch (const std::exception& e) {
    std::cerr << "record-keys: " << e.what() << "\n";
    return 1;
  }
  // An ordered object, so "writers" is printed before "readers".
  ojson out = ojson::object();
  out["writers"] = writers;
  out["readers"] = readers;
  std::cout << out.dump(2) << "\n";
  return 0;
}
