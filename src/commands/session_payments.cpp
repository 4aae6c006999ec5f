/*
 * Records money received on an open bill and takes such a record back, keeping the customer's
 * wallet ledger in step. Both commands work in one transaction behind the open-bill guard;
 * record_payment has neither and leaves them to its caller. A wallet payment is two rows: a
 * positive amount in payments and the same amount negated in wallet_transactions. The statements
 * here use no link between the two rows, so removal finds the ledger row by bill, kind and amount.
 */
#include "commands/session_payments.hpp"

#include <string_view>

#include "billing/bill.hpp"
#include "commands/bills.hpp"
#include "commands/modules.hpp"
#include "commands/record_sql.hpp"
#include "commands/wallet.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kRecordFailed = "ثبت پرداخت ناموفق بود";
constexpr std::string_view kWalletFailed = "پرداخت از کیف پول ناموفق بود";
constexpr std::string_view kRemoveFailed = "حذف پرداخت ناموفق بود";

// The customer whose wallet may be charged is read from the bill's own row, not from the request.
Result<void> add_session_payment(const db::Database& database, int64_t session_id, const PaymentInput& payment) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  const int64_t now = now_unix_seconds();
  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kRecordFailed)));
  TH_CHECK(billing::require_open_bill(conn, session_id));
  TH_TRY(const billing::SessionRow row, billing::load_session_row(conn, session_id));
  TH_CHECK(record_payment(conn, session_id, row.customer_id, payment, now));
  // A paid sum past the bound would make the bill one no settlement could close.
  TH_TRY(const billing::Bill bill, compute_bill(conn, session_id, now));
  // Runs after the insert and before the commit, so the sum includes the new payment and an excess
  // is dropped together with it.
  TH_CHECK(billing::check_paid_sum(bill));
  return tx.commit();
}

// The payment is read first, because its row tells which bill must be open and whether a ledger
// row has to go as well.
Result<void> remove_session_payment(const db::Database& database, int64_t payment_id) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kRemoveFailed)));
  struct PaymentRow {
    int64_t session_id = 0;
    std::string method;
    int64_t amount = 0;
  };
  TH_TRY(const PaymentRow payment,
         require_row(
             conn, kRemoveFailed, "SELECT session_id, method, amount FROM payments WHERE id = ?1", "پرداخت پیدا نشد",
             [](const db::Row& r) {
               return PaymentRow{r.int64(0), r.text(1), r.int64(2)};
             },
             payment_id));
  const auto& [session_id, method, amount] = payment;
  TH_CHECK(billing::require_open_bill(conn, session_id));
  // Removing a wallet payment of 500 looks for a ledger row of -500 on the same bill. If two such
  // payments exist, the ledger row with the highest id goes, whichever of the two was removed; the
  // total comes out the same.
  if (method == "wallet") {
    TH_TRY(const billing::SessionRow row, billing::load_session_row(conn, session_id));
    // The amount is positive here because the money goes back to the wallet; record_payment checks
    // the same change with a minus sign. A bill without a customer skips the check.
    if (row.customer_id) TH_CHECK(check_balance_change(conn, *row.customer_id, amount));
    // The newest matching ledger row goes with the payment; when none is left (edited by hand)
    // the payment is still removed.
    TH_CHECK(
        db::with_context(execute(conn,
                                 "DELETE FROM wallet_transactions WHERE id = (SELECT MAX(id) FROM wallet_transactions "
                                 "WHERE session_id = ?1 AND kind = 'payment' AND amount = ?2)",
                                 session_id, -amount),
                         kRemoveFailed));
  }
  TH_CHECK(db::with_context(execute(conn, "DELETE FROM payments WHERE id = ?1", payment_id), kRemoveFailed));
  return tx.commit();
}

}  // namespace

PaymentInput read_payment_input(const Record& r) { return PaymentInput{r.text("method"), r.amount("amount")}; }

Result<void> record_payment(const db::Connection& conn, int64_t session_id, std::optional<int64_t> customer_id,
                            const PaymentInput& payment, int64_t now) {
  // Comes before the method is looked at, so an amount of zero succeeds even with an unknown
  // method.
  if (payment.amount < 1) return ok();
  const std::string& method = payment.method;
  if (method != "cash" && method != "card" && method != "wallet") return Err{"روش پرداخت نامعتبر است"};
  if (method == "wallet") {
    if (!customer_id) return Err{"برای پرداخت از کیف پول، مشتری را انتخاب کنید"};
    // Checked before either row is written. The ledger row goes in first and the payment row last,
    // so an error on the second leaves the first for the caller's transaction to undo.
    TH_CHECK(check_balance_change(conn, *customer_id, -payment.amount));
    TH_CHECK(
        db::with_context(execute(conn,
                                 "INSERT INTO wallet_transactions (customer_id, amount, kind, session_id, created_at) "
                                 "VALUES (?1, ?2, 'payment', ?3, ?4)",
                                 *customer_id, -payment.amount, session_id, now),
                         kWalletFailed));
  }
  // The amount is stored as positive for each method; only the ledger uses the minus sign.
  return db::with_context(
      execute(conn, "INSERT INTO payments (session_id, method, amount, created_at) VALUES (?1, ?2, ?3, ?4)", session_id,
              method, payment.amount, now),
      kRecordFailed);
}

void register_session_payment_commands(Registry& r) {
  r.add("add_session_payment", [](const Call& c) -> Result<Reply> {
    const int64_t session_id = c.args().integer("sessionId");
    const PaymentInput payment = read_payment_input(c.args().record("payment", kPaymentInputType, kPaymentInputFields));
    TH_TRY(const db::Database database, c.database());
    return to_reply(add_session_payment(database, session_id, payment));
  });
  r.add("remove_session_payment", [](const Call& c) -> Result<Reply> {
    const int64_t payment_id = c.args().integer("paymentId");
    TH_TRY(const db::Database database, c.database());
    return to_reply(remove_session_payment(database, payment_id));
  });
}

}  // namespace tallyhub::commands
