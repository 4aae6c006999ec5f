// Customer wallets: charges and gifts with the method rule, balance as the ledger's sum,
// the listing's order and cap.
#include "commands/wallet.hpp"

#include <gtest/gtest.h>

#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

constexpr int64_t kNow = 1740817800;

// Each test gets a new fixture, with customer 1 active, customer 2 inactive and the clock held at
// kNow, so created times can be compared exactly.
class WalletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = h.connect();
    ASSERT_TRUE(conn.exec("INSERT INTO customers (id, code, first_name, created_at) VALUES (1, 100, 'سارا', 0), "
                          "(2, 101, 'رفته', 0)")
                    .ok());
    // A removed customer keeps its row and is only marked inactive, which lets the tests tell
    // "removed" from "never existed" (id 99).
    ASSERT_TRUE(conn.exec("UPDATE customers SET active = 0 WHERE id = 2").ok());
  }
  // The note is sent even when empty, since the command refuses arguments that lack one of the
  // keys.
  json charge(int64_t customer, int64_t amount, int64_t gift, const std::string& method, const std::string& note = "") {
    return {{"customerId", customer}, {"amount", amount}, {"giftAmount", gift}, {"method", method}, {"note", note}};
  }
  // Counts the ledger rows of all customers, so a row written to the wrong wallet would show up
  // too.
  int64_t rows() { return h.scalar("SELECT COUNT(*) FROM wallet_transactions"); }

  CommandHarness h;
  ScopedClock clock_{kNow};
};

TEST_F(WalletTest, ChargeAndGiftShareOneInstantAndListNewestFirst) {
  // The reply is the new balance, 20000 + 5000. One call writes two rows, the charge first and
  // then the gift, and the note is stored trimmed.
  EXPECT_EQ(h.call("charge_wallet", charge(1, 20000, 5000, "card", "  تولد ")), 25000);
  const json list = h.call("list_wallet_transactions", {{"customerId", 1}});
  ASSERT_EQ(list.size(), 2u);
  // Same created_at: the gift (higher id) comes first.
  EXPECT_EQ(list[0], (json{{"id", 2},
                           {"amount", 5000},
                           {"kind", "gift"},
                           {"method", nullptr},
                           {"sessionId", nullptr},
                           {"note", "تولد"},
                           {"createdAt", kNow}}));
  EXPECT_EQ(list[1]["kind"], "charge");
  EXPECT_EQ(list[1]["method"], "card");
  // Comparing parsed objects ignores key order, so the text itself is checked; a position of 0
  // means the reply begins with exactly these keys in this order.
  auto raw = h.raw("list_wallet_transactions", R"({"customerId":1})").text;
  EXPECT_EQ(
      raw.find(R"([{"id":2,"amount":5000,"kind":"gift","method":null,"sessionId":null,"note":"تولد","createdAt":)"),
      0u);

  // A gift alone needs no method.
  EXPECT_EQ(h.call("charge_wallet", charge(1, 0, 5000, "")), 30000);
}

TEST_F(WalletTest, RefusalsWriteNothing) {
  struct Case {
    json args;
    const char* sentence;
  } cases[] = {
      {charge(1, -1, 5000, "cash"), "مبلغ شارژ نمی‌تواند منفی باشد"},
      {charge(1, 5000, -1, "cash"), "شارژ هدیه نمی‌تواند منفی باشد"},
      {charge(1, 0, 0, "cash"), "مبلغ شارژ را وارد کنید"},
      {charge(1, 5000, 0, "Cash"), "روش پرداخت را انتخاب کنید"},
      {charge(1, 5000, 0, " cash"), "روش پرداخت را انتخاب کنید"},
      {charge(1, 5000, 0, ""), "روش پرداخت را انتخاب کنید"},
      {charge(1, 5000, 0, "wallet"), "روش پرداخت را انتخاب کنید"},
      {charge(2, 5000, 0, "cash"), "مشتری پیدا نشد"},
      {charge(99, 5000, 0, "cash"), "مشتری پیدا نشد"},
  };
  // The method must match exactly: a capital letter or a leading space is refused, and so is
  // "wallet" as a source for its own charge.
  for (const auto& c : cases) EXPECT_EQ(h.call_error("charge_wallet", c.args), c.sentence) << c.args.dump();
  EXPECT_EQ(rows(), 0);
  // All five keys are required.
  EXPECT_FALSE(h.raw("charge_wallet", R"({"customerId":1,"amount":1,"giftAmount":0,"method":"cash"})").ok);
  // A removed customer's ledger still lists.
  EXPECT_EQ(h.call("list_wallet_transactions", {{"customerId", 2}}), json::array());
}

TEST_F(WalletTest, BalanceIsTheSumOfTheLedger) {
  auto conn = h.connect();
  // Written by SQL because charge_wallet refuses negative amounts. Customer 1 sums to -30000 +
  // 10000 = -20000, and the 999 of customer 2 must stay out of it.
  ASSERT_TRUE(conn.exec("INSERT INTO wallet_transactions (customer_id, amount, kind, session_id, created_at) VALUES "
                        "(1, -30000, 'payment', 7, 1), (1, 10000, 'charge', NULL, 2), (2, 999, 'gift', NULL, 3)")
                  .ok());
  EXPECT_EQ(*commands::wallet_balance(conn, 1), -20000);
  // A customer without ledger rows has a balance of 0, not an error.
  EXPECT_EQ(*commands::wallet_balance(conn, 3), 0);
  // Charging a wallet that is in debt is allowed: -20000 + 20000 gives 0.
  EXPECT_EQ(h.call("charge_wallet", charge(1, 20000, 0, "cash")), 0);
  EXPECT_EQ(*commands::customer_exists(conn, 1), true);
  EXPECT_EQ(*commands::customer_exists(conn, 2), false);
}

TEST_F(WalletTest, ABalanceThatWouldOverflowRefusesTheCharge) {
  auto conn = h.connect();
  // The balance already sits at the largest 64-bit value, so adding even 1 cannot be represented.
  ASSERT_TRUE(conn.exec("INSERT INTO wallet_transactions (customer_id, amount, kind, created_at) VALUES (1, " +
                        std::to_string(INT64_MAX) + ", 'gift', 1)")
                  .ok());
  EXPECT_EQ(h.call_error("charge_wallet", charge(1, 1, 0, "cash")), "موجودی کیف پول از حد مجاز بیشتر می\u200cشود");
  EXPECT_EQ(rows(), 1);  // rolled back
}

TEST_F(WalletTest, ListingShowsTheNewest500) {
  auto conn = h.connect();
  // Integer division makes neighbours share a time: 598 and 599 both get 299, while 600 stands
  // alone at 300.
  ASSERT_TRUE(conn.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                        "INSERT INTO wallet_transactions (customer_id, amount, kind, method, created_at) "
                        "SELECT 1, i, 'charge', 'cash', i / 2 FROM n")
                  .ok());
  const json list = h.call("list_wallet_transactions", {{"customerId", 1}});
  ASSERT_EQ(list.size(), 500u);
  EXPECT_EQ(list.front()["amount"], 600);
  EXPECT_EQ(list[1]["amount"], 599);  // created_at ties go by id, newest first
  // 600 down to 101 makes 500 rows. The cut falls inside a tie, as 100 and 101 both have time 50,
  // and the higher id is the one kept.
  EXPECT_EQ(list.back()["amount"], 101);
}

}  // namespace
}  // namespace tallyhub::testing
