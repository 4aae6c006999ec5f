#include "commands/settlement.hpp"

#include <string_view>

#include "billing/money.hpp"
#include "billing/tariff.hpp"
#include "commands/bills.hpp"
#include "commands/customer_levels.hpp"
#include "commands/game_settings.hpp"
#include "commands/modules.hpp"
#include "commands/record_sql.hpp"
#include "commands/rentals.hpp"
#include "commands/session_states.hpp"
#include "commands/wallet.hpp"
#include "core/clock.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kSettleFailed = "تسویه ناموفق بود";
constexpr std::string_view kReadPaymentsFailed = "خواندن پرداخت‌ها ناموفق بود";
constexpr std::string_view kDebtFailed = "ثبت بدهی ناموفق بود";
constexpr std::string_view kInvalidDiscount = "مبلغ تخفیف نامعتبر است";
constexpr std::string_view kInvalidDeposit = "مبلغ برداشت از ودیعه نامعتبر است";
constexpr std::string_view kDebtNeedsCustomer = "برای ثبت بدهی، مشتری را انتخاب کنید";
constexpr std::string_view kReadCustomerHistoryFailed = "خواندن سابقه مشتری ناموفق بود";
constexpr std::string_view kReadCustomerFailed = "خواندن مشتری ناموفق بود";

// The deposit part of a rental taken as a payment by the deposit's own method; the rest of the
// deposit goes back to the customer and is recorded nowhere.
Result<void> apply_deposit(const db::Connection& conn, const billing::Bill& bill, int64_t deposit_applied,
                           std::optional<int64_t> customer_id, int64_t now) {
  if (!bill.rental) {
    if (deposit_applied != 0) return Err{std::string(kInvalidDeposit)};
    return ok();
  }
  if (deposit_applied == 0) return ok();
  const DepositTerms terms = rental_deposit_terms(*bill.rental);
  if (!terms.method || deposit_applied < 0 || deposit_applied > terms.amount) return Err{std::string(kInvalidDeposit)};
  return record_payment(conn, bill.id, customer_id, PaymentInput{*terms.method, deposit_applied}, now);
}

}  // namespace

SettleInput read_settle_input(const json& value, const std::string& arg_key) {
  const Record r(value, arg_key, kSettleInputType, kSettleInputFields);
  SettleInput in;
  for (const Record& payment : r.record_list("payments", kPaymentInputType, kPaymentInputFields))
    in.payments.push_back(read_payment_input(payment));
  in.discount_amount = r.amount("discountAmount");
  in.apply_rounding = r.flag("applyRounding");
  in.leave_debt = r.flag("leaveDebt");
  in.deposit_applied = r.amount_or("depositApplied", 0);
  in.waive_overtime = r.flag_or("waiveOvertime", false);
  return in;
}

Result<int64_t> bill_paid_total(const db::Connection& conn, int64_t session_id) {
  // SQLite refuses a sum beyond 64 bits rather than wrapping it.
  TH_TRY(const std::optional<int64_t> total,
         query_int(conn, "SELECT COALESCE(SUM(amount), 0) FROM payments WHERE session_id=?1", session_id));
  return total.value_or(0);
}

Result<void> settle_bill(const db::Connection& conn, int64_t session_id, const SettleInput& input, int64_t now) {
  TH_TRY(const billing::OpenBill open, billing::require_open_bill(conn, session_id));
  // A bill already stopped keeps its stop time, so its play does not grow while it waits.
  if (open.status != "stopped") TH_CHECK(stop_bill(conn, session_id, now));
  TH_TRY(const billing::Bill bill, compute_bill(conn, session_id, now));
  TH_TRY(const GameSettings settings, load_game_settings(conn));

  const int64_t play = input.waive_overtime ? bill.play_amount - bill.overtime_amount : bill.play_amount;
  if (input.discount_amount < 0) return Err{std::string(kInvalidDiscount)};
  // Every figure stored below stays within the bound restore enforces: a backup of it restores.
  if (!billing::within_amount_bound(play)) return Err{billing::play_too_large(session_id)};
  if (!billing::within_amount_bound(bill.rental_amount)) return Err{std::string(billing::kRentalTooLarge)};
  TH_CHECK(billing::check_item_sums(bill));
  TH_TRY(int64_t subtotal, billing::checked_add(play, bill.products_amount));
  TH_TRY(subtotal, billing::checked_add(subtotal, bill.services_amount));
  TH_TRY(subtotal, billing::checked_add(subtotal, bill.rental_amount));
  if (input.discount_amount > subtotal) return Err{std::string(kInvalidDiscount)};
  const int64_t net = subtotal - input.discount_amount;
  const int64_t rounding =
      input.apply_rounding ? billing::rounding_adjustment(net, settings.rounding_step, settings.rounding_mode) : 0;
  TH_TRY(const int64_t total, billing::bounded_amount(static_cast<__int128>(net) + rounding, billing::kAmountTooLarge));

  // The customer row the bill names, active or not; none when the row is gone.
  const std::optional<int64_t> customer_id =
      bill.customer ? std::optional<int64_t>(bill.customer->id) : std::optional<int64_t>();
  TH_CHECK(apply_deposit(conn, bill, input.deposit_applied, customer_id, now));
  for (const PaymentInput& payment : input.payments)
    TH_CHECK(record_payment(conn, session_id, customer_id, payment, now));

  // Every payment of the bill counts: prepayments, the deposit part and the ones just made.
  TH_TRY(const int64_t paid, db::with_context(bill_paid_total(conn, session_id), kReadPaymentsFailed));
  TH_TRY(const int64_t remaining, billing::checked_sub(total, paid));
  int64_t debt = 0;
  if (remaining < 0) {
    // −remaining cannot overflow: paid is a sum of positive amounts and total ≥ 0.
    return Err{"مبلغ پرداختی " + std::to_string(-remaining) + " تومان بیشتر از صورت‌حساب است"};
  }
  if (remaining > 0) {
    if (!input.leave_debt) return Err{"مبلغ " + std::to_string(remaining) + " تومان هنوز پرداخت نشده است"};
    if (!customer_id) return Err{std::string(kDebtNeedsCustomer)};
    // The wallet balance is not consulted but for its bound: the debt is what the customer owes
    // from now on.
    TH_CHECK(check_balance_change(conn, *customer_id, -remaining));
    TH_CHECK(
        db::with_context(execute(conn,
                                 "INSERT INTO wallet_transactions (customer_id, amount, kind, session_id, created_at) "
                                 "VALUES (?1, ?2, 'debt', ?3, ?4)",
                                 *customer_id, -remaining, session_id, now),
                         kDebtFailed));
    debt = remaining;
  }

  // stopped_at stays as the stop above (or the earlier stop) left it.
  return db::with_context(
      execute(conn,
              "UPDATE sessions SET status='settled', settled_at=?2, play_seconds=?3, play_amount=?4, "
              "products_amount=?5, services_amount=?6, discount_amount=?7, rounding_amount=?8, "
              "total_amount=?9, debt_amount=?10, rental_amount=?11, deposit_applied=?12 WHERE id=?1",
              session_id, now, bill.play_seconds, play, bill.products_amount, bill.services_amount,
              input.discount_amount, rounding, total, debt, bill.rental_amount, input.deposit_applied),
      kSettleFailed);
}

Result<SettlementQuote> quote_settlement(const db::Database& database, int64_t session_id) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  const int64_t now = now_unix_seconds();
  SettlementQuote q;
  TH_TRY(q.session, compute_bill(conn, session_id, now));
  TH_TRY(const GameSettings settings, load_game_settings(conn));
  q.birthday_discount_percent = settings.birthday_discount_percent;
  q.rounding_step = settings.rounding_step;
  q.rounding_mode = settings.rounding_mode;
  if (q.session.customer) {
    const int64_t customer_id = q.session.customer->id;
    // Settled bills only: the bill being quoted is open in normal use and so not counted.
    db::WideInt played;
    TH_CHECK(for_each_row(
        conn, kReadCustomerHistoryFailed,
        "SELECT COALESCE(wide_sum(play_seconds), 0) FROM sessions WHERE customer_id=?1 AND status='settled'",
        [&](const db::Row& r) { played = r.wide(0); }, customer_id));
    TH_TRY(const std::optional<ReachedLevel> level, find_customer_level(conn, db::clamp_to_int64(played.value)));
    if (level) {
      q.level_name = level->name;
      q.level_discount_percent = level->discount_percent;
    }
    // The row was just read for the bill, so no value here is an unrecorded month.
    TH_TRY(q.birth_month,
           db::with_context(query_int(conn, "SELECT birth_month FROM customers WHERE id=?1", customer_id),
                            kReadCustomerFailed));
  }
  return q;
}

Result<void> settle_session(const db::Database& database, int64_t session_id, const SettleInput& input) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  const int64_t now = now_unix_seconds();
  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kSettleFailed)));
  TH_CHECK(settle_bill(conn, session_id, input, now));
  return tx.commit();
}

void register_settlement_commands(Registry& r) {
  r.add("quote_settlement", [](const Call& c) -> Result<Reply> {
    const int64_t session_id = c.args().integer("sessionId");
    TH_TRY(const db::Database database, c.database());
    return to_reply(quote_settlement(database, session_id));
  });
  r.add("settle_session", [](const Call& c) -> Result<Reply> {
    const int64_t session_id = c.args().integer("sessionId");
    const SettleInput input = read_settle_input(c.args().raw("input"), "input");
    TH_TRY(const db::Database database, c.database());
    return to_reply(settle_session(database, session_id, input));
  });
}

}  // namespace tallyhub::commands
