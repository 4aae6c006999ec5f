/*
 * Starts take-home rentals as running bills in the sessions table. A call's arguments become a
 * RentalInput, which is checked for days, deposit and notes before a transaction opens. Inside it
 * the station must have no open bill, the daily price is settled from the input or the station,
 * and the customer must exist; then the row is inserted and its id answered. The price and deposit
 * are stored on the bill itself, so later tariff changes leave them as they were.
 */
#include "commands/rentals.hpp"

#include <string_view>

#include "billing/money.hpp"
#include "commands/lookups.hpp"
#include "commands/modules.hpp"
#include "commands/record_sql.hpp"
#include "commands/text.hpp"
#include "commands/wallet.hpp"
#include "core/bounds.hpp"
#include "core/clock.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kRentalFailed = "ثبت کرایه ناموفق بود";
constexpr std::string_view kPriceInvalid = "قیمت کرایه نامعتبر است";
// Both ends are allowed. The refusal sentence in start_rental spells the range out as text, so a
// changed bound must be changed there too.
constexpr int64_t kMinDays = 1;
constexpr int64_t kMaxDays = kMaxRentalDays;

// The deposit method and daily price stay optional so that start_rental can tell an absent one
// from a value; an absent deposit amount becomes 0, meaning no deposit.
RentalInput read_rental_input(const Args& args) {
  const Record r = args.record(
      "input", "RentalInput",
      {"stationId", "customerId", "days", "note", "depositAmount", "depositMethod", "depositNote", "dailyPrice"});
  RentalInput in;
  in.station_id = r.integer("stationId");
  in.customer_id = r.integer("customerId");  // required, null refused
  in.days = r.integer("days");
  in.note = r.text_or("note", "");
  in.deposit_amount = r.amount_or("depositAmount", 0);
  in.deposit_method = r.optional_text("depositMethod");
  in.deposit_note = r.text_or("depositNote", "");
  in.daily_price = r.optional_amount("dailyPrice");
  return in;
}

}  // namespace

DepositTerms rental_deposit_terms(const billing::BillRental& rental) {
  return DepositTerms{rental.deposit_amount, rental.deposit_method};
}

Result<std::optional<int64_t>> station_rental_price(const db::Connection& conn, int64_t station_id) {
  return query_int(conn,
                   "SELECT COALESCE(s.rental_daily_price, t.rental_daily_price) FROM stations s "
                   "JOIN station_types t ON t.id = s.station_type_id WHERE s.id = ?1 AND s.active = 1",
                   station_id);
}

Result<int64_t> start_rental(const db::Database& database, const RentalInput& input) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  // One reading fills both started_at and created_at through ?4, so the two are equal.
  const int64_t now = now_unix_seconds();
  if (input.days < kMinDays || input.days > kMaxDays) return Err{"مدت کرایه باید بین 1 تا 60 روز باشد"};
  if (input.deposit_amount < 0) return Err{"مبلغ ودیعه نامعتبر است"};
  // Stays empty when the deposit is 0, whatever method was sent, so the row holds a method only
  // beside an amount.
  std::optional<std::string> deposit_method;
  if (input.deposit_amount > 0) {
    // Compared exactly as sent: "Cash" or " cash" is no method.
    if (input.deposit_method != "cash" && input.deposit_method != "card") return Err{"روش دریافت ودیعه را انتخاب کنید"};
    deposit_method = input.deposit_method;
  }
  TH_TRY(const std::string note, note_text(input.note, "یادداشت"));
  TH_TRY(const std::string deposit_note, note_text(input.deposit_note, "یادداشت ودیعه"));

  // The open-bill, price and customer reads share the insert's transaction, so what they found
  // still holds when the row goes in.
  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kRentalFailed)));
  TH_TRY(const bool has_open, db::with_context(station_has_open_bill(conn, input.station_id), kRentalFailed));
  if (has_open) return Err{std::string(kStationHasOpenBill)};
  TH_TRY(const std::optional<int64_t> station_price,
         db::with_context(station_rental_price(conn, input.station_id), kRentalFailed));
  if (!station_price) return Err{"ایستگاه پیدا نشد"};
  if (input.daily_price && *input.daily_price < 0) return Err{std::string(kPriceInvalid)};
  // A sent price of 0 counts as not sent: with a station price of 50000, 0 charges 50000 and 70000
  // charges 70000.
  const int64_t daily_price = input.daily_price && *input.daily_price > 0 ? *input.daily_price : *station_price;
  TH_CHECK(require_daily_price_bound(daily_price));
  // Only the station's price can fail here, since a sent one is used only when above zero.
  if (daily_price < 1)
    return Err{
        "کرایه بیرون‌بر این دستگاه در تنظیمات (ایستگاه‌ها و تعرفه‌ها) تعیین نشده "
        "است"};
  // A price whose lent days alone pass the bound could never be settled, and its settled figures
  // would make a file no backup could bring back.
  if (!billing::within_amount_bound(static_cast<__int128>(input.days) * daily_price))
    return Err{"مبلغ کرایه از حد مجاز بیشتر می\u200cشود"};
  TH_TRY(const bool customer_found, db::with_context(customer_exists(conn, input.customer_id), kRentalFailed));
  if (!customer_found) return Err{"برای کرایه، مشتری را انتخاب کنید"};

  // The unique index on open bills per station guards the insert as well.
  TH_CHECK(db::with_context(
      execute(conn,
              "INSERT INTO sessions (station_id, customer_id, status, kind, note, started_at, created_at, "
              "rental_days, rental_daily_price, deposit_amount, deposit_method, deposit_note) "
              "VALUES (?1, ?2, 'running', 'rental', ?3, ?4, ?4, ?5, ?6, ?7, ?8, ?9)",
              input.station_id, input.customer_id, note, now, input.days, daily_price, input.deposit_amount,
              deposit_method, deposit_note),
      kRentalFailed));
  // Read straight after the insert, because another insert on this connection would replace it.
  const int64_t session_id = conn.last_insert_rowid();
  // The id is answered only after the commit succeeds, so a caller gets none for a bill that was
  // not stored.
  TH_CHECK(tx.commit());
  return session_id;
}

void register_rental_commands(Registry& r) {
  r.add("start_rental", [](const Call& c) -> Result<Reply> {
    const RentalInput input = read_rental_input(c.args());
    TH_TRY(const db::Database database, c.database());
    return to_reply(start_rental(database, input));
  });
}

}  // namespace tallyhub::commands
