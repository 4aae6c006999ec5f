// Counter sales: a bill without station opened, filled and settled in one transaction. Every
// refusal, wherever it happens, leaves no bill, item, stock change, movement, payment or
// wallet row; a sale that goes through is an ordinary settled bill.
#include <gtest/gtest.h>

#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

// Runs counter_sale through the command harness on a database that has one customer and a single
// unit of product 2. The refusal test takes one snapshot and then sends each bad input to the same
// database, so every case depends on the ones before it having written nothing. The success test
// reads the bill, stock, wallet and payment rows back with SQL, then sells once more and checks
// that the history and board commands agree with both sales. The times written must equal kNow,
// which the fixture is given.
constexpr int64_t kNow = 1'767'254'400;
// Starter products: 1 "چیپس" at 35 000, 2 "پفک" at 25 000 (stock 20 each); service 1 at 20 000.

json settle(json payments, int64_t discount = 0, bool debt = false) {
  // Rounding stays off so that totals can be compared to the unit. With leaveDebt false, a payment
  // below the total is refused.
  return json{
      {"payments", std::move(payments)}, {"discountAmount", discount}, {"applyRounding", false}, {"leaveDebt", debt}};
}

class CounterSaleTest : public BillFixture {
 protected:
  // One unit of product 2 is left so that asking for two fails, while product 1 keeps its 20.
  CounterSaleTest() : BillFixture(kNow) {
    exec(
        "INSERT INTO customers (id, code, first_name, created_at) VALUES (1, 100, 'نگار', 0);"
        "UPDATE products SET stock=1 WHERE id=2");
  }
  // Everything a sale may write, as one figure per table.
  std::vector<int64_t> snapshot() {
    // Stock is summed, not counted, because a sale changes the figure inside a product row and
    // adds no row.
    std::vector<int64_t> out;
    for (const char* sql : {"SELECT COUNT(*) FROM sessions", "SELECT COUNT(*) FROM session_items",
                            "SELECT COUNT(*) FROM stock_movements", "SELECT COUNT(*) FROM payments",
                            "SELECT COUNT(*) FROM wallet_transactions", "SELECT SUM(stock) FROM products"})
      out.push_back(count(sql));
    return out;
  }
  int64_t sale(const json& input) { return h.call("counter_sale", {{"input", input}}).get<int64_t>(); }
};

TEST_F(CounterSaleTest, ARefusalAnywhereLeavesNothingBehind) {
  // Amounts follow from the starter prices: two of product 1 cost 70 000, so 60 000 leaves 10 000
  // unpaid; one costs 35 000, so 30 000 + 10 000 is 5 000 too much; a discount of 20 001 is one
  // above the service. In the stock and missing service cases the first item is valid, so the
  // failure comes after it. Customer 77 is stopped by the foreign key, hence SQLite's own text in
  // the sentence.
  struct Case {
    const char* name;
    json input;
    std::string error;
  } cases[] = {
      {"no items", {{"items", json::array()}, {"settle", settle({pay("cash", 1)})}}, "هیچ کالایی انتخاب نشده است"},
      {"second product out of stock",
       {{"items", {item("product", 1, 2), item("product", 2, 2)}}, {"settle", settle({pay("cash", 120000)})}},
       "از «پفک» فقط 1 عدد موجود است"},
      {"missing service after a product",
       {{"items", {item("product", 1, 1), item("service", 99, 1)}}, {"settle", settle({pay("cash", 35000)})}},
       "خدمت پیدا نشد"},
      {"payments short without debt",
       {{"items", {item("product", 1, 2)}}, {"settle", settle({pay("cash", 60000)})}},
       "مبلغ 10000 تومان هنوز پرداخت نشده است"},
      {"debt without customer",
       {{"items", {item("product", 1, 2)}}, {"settle", settle({pay("cash", 60000)}, 0, true)}},
       "برای ثبت بدهی، مشتری را انتخاب کنید"},
      {"wallet payment then overpaid",
       {{"customerId", 1},
        {"items", {item("product", 1, 1)}},
        {"settle", settle({pay("wallet", 30000), pay("cash", 10000)})}},
       "مبلغ پرداختی 5000 تومان بیشتر از صورت\u200cحساب است"},
      {"discount above the items",
       {{"items", {item("service", 1, 1)}}, {"settle", settle(json::array(), 20001)}},
       "مبلغ تخفیف نامعتبر است"},
      {"customer without a row",
       {{"customerId", 77}, {"items", {item("service", 1, 1)}}, {"settle", settle({pay("cash", 20000)})}},
       "ثبت فروش ناموفق بود: FOREIGN KEY constraint failed"},
  };
  const auto before = snapshot();
  for (const Case& c : cases) {
    EXPECT_EQ(h.call_error("counter_sale", {{"input", c.input}}), c.error) << c.name;
    EXPECT_EQ(snapshot(), before) << c.name;
  }
}

TEST_F(CounterSaleTest, ASaleIsASettledBillWithoutStation) {
  const int64_t id = sale({{"customerId", 1},
                           {"note", " \u2003 "},
                           {"items", {item("product", 1, 3), item("service", 1, 1)}},
                           {"settle", settle({pay("card", 50000), pay("wallet", 20000)}, 5000, true)}});
  // Ends in a WHERE condition, so the first query below can add further conditions with AND.
  const std::string bill = " FROM sessions WHERE id=" + std::to_string(id);
  EXPECT_EQ(h.scalar("SELECT COUNT(*)" + bill +
                     " AND station_id IS NULL AND customer_id=1 AND kind='play' AND "
                     "status='settled' AND note='' AND started_at=" +
                     std::to_string(kNow) + " AND stopped_at=" + std::to_string(kNow) +
                     " AND settled_at=" + std::to_string(kNow) + " AND play_seconds=0 AND play_amount=0"),
            1);
  // 3 × 35 000 + 20 000 − 5 000 = 120 000: 70 000 paid, 50 000 left as debt.
  EXPECT_EQ(h.scalar("SELECT products_amount" + bill), 105000);
  EXPECT_EQ(h.scalar("SELECT services_amount" + bill), 20000);
  EXPECT_EQ(h.scalar("SELECT total_amount" + bill), 120000);
  EXPECT_EQ(h.scalar("SELECT debt_amount" + bill), 50000);
  EXPECT_EQ(h.scalar("SELECT stock FROM products WHERE id=1"), 17);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM stock_movements WHERE kind='sale' AND quantity=-3 AND created_at=" +
                     std::to_string(kNow) + " AND session_id=" + std::to_string(id)),
            1);
  // The wallet carries both the 20 000 paid from it and the 50 000 debt.
  EXPECT_EQ(h.scalar("SELECT SUM(amount) FROM wallet_transactions WHERE customer_id=1"), -70000);
  // The wallet part of the bill is a payment row too, beside the card one.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM payments WHERE created_at=" + std::to_string(kNow)), 2);

  // Services alone touch no stock; the bill is listed with a null station.
  const int64_t total_stock = h.scalar("SELECT SUM(stock) FROM products");
  // Neither debt nor overpayment passes, so two of service 2 come to exactly 30 000.
  const int64_t services = sale({{"items", {item("service", 2, 2)}}, {"settle", settle({pay("cash", 30000)})}});
  EXPECT_EQ(h.scalar("SELECT SUM(stock) FROM products"), total_stock);
  const json history = h.call("list_session_history", {{"from", kNow}, {"to", kNow + 1}});
  ASSERT_EQ(history.size(), 2u);
  // Both bills carry the same times, yet the later sale is listed first.
  EXPECT_EQ(history[0]["id"], services);
  EXPECT_EQ(history[0]["stationId"], nullptr);
  EXPECT_EQ(history[0]["paidCash"], 30000);
  // Never on the board, but in today's takings.
  const json board = h.call("get_board", {{"dayStart", kNow}});
  // 120 000 + 30 000: the takings count bill totals, including the 50 000 still owed.
  EXPECT_EQ(board["todayTotal"], 150000);
  EXPECT_EQ(board["todayCount"], 2);
}

}  // namespace
}  // namespace tallyhub::testing
