// A sale at the counter: a bill without station opened, filled and settled in one transaction,
// so either the whole sale is recorded or nothing of it is.
#include <string_view>

#include "commands/modules.hpp"
#include "commands/record_sql.hpp"
#include "commands/references.hpp"
#include "commands/session_items.hpp"
#include "commands/settlement.hpp"
#include "commands/text.hpp"
#include "core/clock.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kSaleFailed = "ثبت فروش ناموفق بود";

struct CounterSaleInput {
  std::optional<int64_t> customer_id;
  std::string note;
  std::vector<ItemInput> items;
  SettleInput settle;
};

// An argument problem found here leaves as a thrown ArgumentError, while counter_sale reports its
// failures through its Result.
CounterSaleInput read_counter_sale_input(const Args& args) {
  const Record r = args.record("input", "CounterSaleInput", {"customerId", "note", "items", "settle"});
  CounterSaleInput in;
  in.customer_id = r.optional_integer("customerId");
  in.note = r.text_or("note", "");
  in.items = read_item_inputs(r.record_list("items", kItemInputType, kItemInputFields));
  const json* settle = r.raw("settle");
  // The pointer is null when settle is absent, and read_settle_input needs a value to read.
  if (!settle) throw ArgumentError("input", field_subject("settle") + " ارسال نشده است", true);
  in.settle = read_settle_input(*settle, "input");
  return in;
}

Result<int64_t> counter_sale(const db::Database& database, const CounterSaleInput& input) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  // One instant for the bill, every item and the settlement.
  const int64_t now = now_unix_seconds();
  // Refused before the transaction begins, so a sale without items writes nothing.
  if (input.items.empty()) return Err{"هیچ کالایی انتخاب نشده است"};
  TH_TRY(const std::string note, note_text(input.note, "یادداشت"));

  // Each failing step below returns before the commit is reached. The items and the settlement get
  // this same connection, so their writes belong to the transaction too.
  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kSaleFailed)));
  TH_CHECK(require_customer_row(conn, input.customer_id, kSaleFailed));
  // The bill is stored as already stopped: started_at, stopped_at and created_at all take ?3, so
  // it has no duration, and it occupies no station.
  TH_CHECK(
      db::with_context(execute(conn,
                               "INSERT INTO sessions (station_id, customer_id, status, note, started_at, stopped_at, "
                               "created_at) VALUES (NULL, ?1, 'stopped', ?2, ?3, ?3, ?3)",
                               input.customer_id, note, now),
                       kSaleFailed));
  // Read at once, because last_insert_rowid follows the connection's latest insert and a later one
  // would change it.
  const int64_t session_id = conn.last_insert_rowid();
  for (const ItemInput& item : input.items) TH_CHECK(add_bill_item(conn, session_id, item, now));
  // Settling comes after the loop, so the bill it works on already holds every item.
  TH_CHECK(settle_bill(conn, session_id, input.settle, now));
  TH_CHECK(tx.commit());
  return session_id;
}

}  // namespace

void register_counter_sale_commands(Registry& r) {
  // The arguments are read first, so a malformed request ends before the database is asked for.
  r.add("counter_sale", [](const Call& c) -> Result<Reply> {
    const CounterSaleInput input = read_counter_sale_input(c.args());
    TH_TRY(const db::Database database, c.database());
    return to_reply(counter_sale(database, input));
  });
}

}  // namespace tallyhub::commands
