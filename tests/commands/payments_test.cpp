// Payments on open bills: cash, card and wallet, the wallet ledger row that goes with a wallet
// payment, and removal of exactly the matching row.
#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

// Adds to the bill fixture a way to put a customer on a bill and a text view of the ledger rows
// that wallet payments leave.
class PaymentsTest : public BillFixture {
 protected:
  // Writes the customer straight into the session row, past the commands, and hands the bill's id
  // back so that the call can wrap start().
  int64_t with_customer(int64_t bill, int64_t customer_id) {
    exec("UPDATE sessions SET customer_id = " + std::to_string(customer_id) + " WHERE id = " + std::to_string(bill));
    return bill;
  }
  // Leaves out ledger rows of other kinds, such as a debt. Times are given relative to kT0, so a
  // payment made at kT0 + 30 ends in 30.
  std::string wallet_rows() {
    return rows("SELECT customer_id, amount, kind, method, session_id, note, created_at - " + std::to_string(kT0) +
                " FROM wallet_transactions WHERE kind = 'payment' ORDER BY id");
  }
};

// The walk-in bill takes the ignored amounts and the member's bill the real ones, so the row
// checks below see three payments.
TEST_F(PaymentsTest, RecordsEachMethodAndSkipsAmountsBelowOne) {
  const int64_t walk_in = start(1);
  const int64_t member = customer(1, 20000);
  const int64_t bill = with_customer(start(2), member);
  at(kT0 + 30);

  const std::string before = snapshot();
  // Below 1 nothing is written and the method is not even looked at.
  for (const auto& [method, amount] :
       std::vector<std::pair<std::string, int64_t>>{{"cash", 0}, {"bogus", 0}, {"wallet", -5}, {"Cash", -1}}) {
    // pay() is expected to succeed even for "bogus" and "Cash": an amount below 1 is a quiet
    // no-op, not a refusal.
    pay(walk_in, method, amount);
    EXPECT_EQ(snapshot(), before) << method;
  }

  pay(bill, "cash", 1000);
  pay(bill, "card", 2000);
  // A wallet payment beyond the balance is taken and leaves the balance negative.
  pay(bill, "wallet", 50000);
  EXPECT_EQ(
      rows("SELECT session_id, method, amount, created_at - " + std::to_string(kT0) + " FROM payments ORDER BY id"),
      std::to_string(bill) + "|cash|1000|30\n" + std::to_string(bill) + "|card|2000|30\n" + std::to_string(bill) +
          "|wallet|50000|30\n");
  // One row for three payments: cash and card leave no trace in the ledger, and the wallet payment
  // is entered as a negative amount.
  EXPECT_EQ(wallet_rows(), std::to_string(member) + "|-50000|payment|∅|" + std::to_string(bill) + "||30\n");
  // 20000 at the start less 50000 paid from the wallet.
  EXPECT_EQ(balance(member), -30000);
  // The wallet counts towards the paid sum like the other methods: 1000 + 2000 + 50000.
  EXPECT_EQ(h.call("get_session", {{"sessionId", bill}})["paidAmount"], 53000);
}

TEST_F(PaymentsTest, RefusalsLeaveNoPaymentOrLedgerRow) {
  const int64_t walk_in = start(1);
  const int64_t member = customer(1, 5000);
  const int64_t settled = with_customer(start(2), member);
  exec("UPDATE sessions SET status = 'settled', settled_at = 1 WHERE id = " + std::to_string(settled));
  // Its paid sum is set so close to the 64-bit limit of 9223372036854775807 that only about 3.7 *
  // 10^14 is left. Adding the largest accepted amount, 10^15, would overflow.
  const int64_t rich = start(3, 5);
  // Beyond what a command takes: a file restored from elsewhere may hold it.
  exec("INSERT INTO payments (session_id, method, amount, created_at) VALUES (" + std::to_string(rich) +
       ", 'card', 9223000000000000000, " + std::to_string(kT0) + ")");
  struct Case {
    int64_t bill;
    std::string method;
    std::string error;
    // Kept last with a default so that the rows that aren't about the amount can leave it out.
    int64_t amount = 1000;
  } cases[] = {
      {walk_in, "Cash", "روش پرداخت نامعتبر است"},
      {walk_in, "cash ", "روش پرداخت نامعتبر است"},
      {walk_in, "", "روش پرداخت نامعتبر است"},
      {walk_in, "wallet", "برای پرداخت از کیف پول، مشتری را انتخاب کنید"},
      {settled, "wallet", "این صورت‌حساب بسته شده است"},
      {999, "cash", "صورت‌حساب پیدا نشد"},
      // A paid sum beyond 64 bits would make the bill impossible to compute.
      {rich, "cash", "مبلغ صورت‌حساب از حد مجاز بیشتر است", 1'000'000'000'000'000},
      // One amount beyond the bound is refused by the argument reader.
      {walk_in, "cash", "مبلغ نمی\u200cتواند بیشتر از 1,000,000,000,000,000 تومان باشد", 1'000'000'000'000'001},
  };
  // Taken after the hand-written updates, so it covers the settled bill and the huge payment;
  // every refusal must leave this state unchanged.
  const std::string before = snapshot();
  for (const auto& c : cases) {
    EXPECT_EQ(h.call_error("add_session_payment",
                           {{"sessionId", c.bill}, {"payment", {{"method", c.method}, {"amount", c.amount}}}}),
              c.error)
        << c.method;
    EXPECT_EQ(snapshot(), before) << c.method;
  }
  // A payment without an amount must be refused; the wording is left open.
  EXPECT_FALSE(
      h.call_error("add_session_payment", {{"sessionId", walk_in}, {"payment", {{"method", "cash"}}}}).empty());
}

// The bill gets two wallet payments of 10000, so two ledger rows fit the one being removed; the
// 7000, the other customer's 10000 and the debt row are there to be left alone.
TEST_F(PaymentsTest, RemovingAWalletPaymentDeletesTheNewestMatchingLedgerRowOnly) {
  const int64_t member = customer(1);
  const int64_t other = customer(2);
  const int64_t bill = with_customer(start(1), member);
  const int64_t other_bill = with_customer(start(2), other);
  pay(bill, "wallet", 10000);
  at(kT0 + 10);
  pay(bill, "wallet", 10000);
  pay(bill, "wallet", 7000);
  pay(other_bill, "wallet", 10000);
  // A hand-written ledger row of the same amount but another kind is not the payment's.
  exec("INSERT INTO wallet_transactions (customer_id, amount, kind, session_id, created_at) VALUES (" +
       std::to_string(member) + ", -10000, 'debt', " + std::to_string(bill) + ", 0)");
  // The older of the two equal payments is removed, yet the newer ledger row is the one expected
  // to go: rows are matched by their content, not tied to a payment's id.
  const int64_t first = h.scalar("SELECT MIN(id) FROM payments");
  const int64_t newer_row =
      h.scalar("SELECT MAX(id) FROM wallet_transactions WHERE session_id = " + std::to_string(bill) +
               " AND kind = 'payment' AND amount = -10000");
  const int64_t before = balance(member);

  call_ok("remove_session_payment", {{"paymentId", first}});
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM payments WHERE id = " + std::to_string(first)), 0);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM wallet_transactions WHERE id = " + std::to_string(newer_row)), 0);
  // Both candidates hold -10000, so the balance rises by the same sum whichever of them is
  // deleted.
  EXPECT_EQ(balance(member), before + 10000);
  EXPECT_EQ(balance(other), -10000);
  // Four wallet payments and the debt row made five; one is gone. Of the four payments three are
  // left.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM wallet_transactions"), 4);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM payments"), 3);
}

TEST_F(PaymentsTest, RemovalWithoutItsLedgerRowAndOfCashRemovesThePaymentAlone) {
  const int64_t member = customer(1, 100000);
  const int64_t bill = with_customer(start(1), member);
  pay(bill, "wallet", 10000);
  pay(bill, "cash", 10000);
  // Takes away the ledger row of the wallet payment, so its removal finds no match and must still
  // succeed.
  exec("DELETE FROM wallet_transactions WHERE kind = 'payment'");
  const std::string ledger = rows("SELECT * FROM wallet_transactions ORDER BY id");
  // Both ids are read before the loop body runs: the wallet payment has the lower one, the cash
  // payment the higher.
  for (const int64_t id : {h.scalar("SELECT MIN(id) FROM payments"), h.scalar("SELECT MAX(id) FROM payments")})
    call_ok("remove_session_payment", {{"paymentId", id}});
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM payments"), 0);
  EXPECT_EQ(rows("SELECT * FROM wallet_transactions ORDER BY id"), ledger);
}

TEST_F(PaymentsTest, RemovalIsRefusedForUnknownPaymentsAndClosedBills) {
  const int64_t member = customer(1);
  const int64_t bill = with_customer(start(1), member);
  pay(bill, "wallet", 10000);
  const int64_t payment = h.scalar("SELECT id FROM payments");
  const std::string before = snapshot();
  // The bill has the only payment, so the next id belongs to none.
  EXPECT_EQ(h.call_error("remove_session_payment", {{"paymentId", payment + 1}}), "پرداخت پیدا نشد");
  for (const char* closed : {"settled", "cancelled"}) {
    exec("UPDATE sessions SET status = '" + std::string(closed) + "' WHERE id = " + std::to_string(bill));
    EXPECT_EQ(h.call_error("remove_session_payment", {{"paymentId", payment}}),
              "این صورت‌حساب بسته شده است");
    // Reopened before comparing, because the snapshot was taken while the bill was running.
    exec("UPDATE sessions SET status = 'running' WHERE id = " + std::to_string(bill));
    EXPECT_EQ(snapshot(), before);
  }
}

}  // namespace
}  // namespace tallyhub::testing
