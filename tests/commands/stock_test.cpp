// Stock purchases and counts, and the ledger that backs every stock figure.
#include <gtest/gtest.h>

#include <random>

#include "commands/record_fixture.hpp"

using tallyhub::commands::json;
using tallyhub::testing::CommandHarness;
using tallyhub::testing::expect_refused;
using tallyhub::testing::ScopedClock;

namespace {

// Starter product 1: stock 20, cost price 22000.
json purchase(int64_t product, int64_t quantity, int64_t unit_cost, const std::string& note = "") {
  // The note is sent even when empty, because the command refuses a call that lacks the key.
  return json{{"productId", product}, {"quantity", quantity}, {"unitCost", unit_cost}, {"note", note}};
}

json count(int64_t product, int64_t stock, const std::string& note = "") {
  return json{{"productId", product}, {"stock", stock}, {"note", note}};
}

// Packs the newest movement into one string, "quantity unit_cost kind session [note] created_at",
// so a test checks the whole row at once. Rows are ordered by id because a fixed clock gives them
// equal times. The ifnull matters: joining a NULL session_id with || would turn the whole text
// into NULL.
std::string last_movement(CommandHarness& h, int64_t product) {
  auto conn = h.connect();
  auto st = conn.prepare(
      "SELECT quantity || ' ' || unit_cost || ' ' || kind || ' ' || ifnull(session_id, '-') || ' [' || note || '] ' "
      "|| created_at FROM stock_movements WHERE product_id = ?1 ORDER BY id DESC LIMIT 1");
  st->bind(1, product);
  // A product without movements answers with an empty string.
  return *st->step() ? st->text(0) : "";
}

int64_t stock_of(CommandHarness& h, int64_t product) {
  return h.scalar("SELECT stock FROM products WHERE id = " + std::to_string(product));
}

TEST(Stock, RefusalsWriteNothing) {
  CommandHarness h;
  // Deleting product 2 lets the cases below check that a deleted product is refused with the same
  // sentence as the unknown id 999.
  h.call("delete_product", {{"id", 2}});
  // Setting up a stock near the top of the range needs a matching ledger row.
  ASSERT_TRUE(h.connect()
                  .exec("UPDATE products SET stock = 9223372036854775800 WHERE id = 3;"
                        "UPDATE stock_movements SET quantity = 9223372036854775800 WHERE product_id = 3")
                  .ok());
  const std::string not_found = "کالا پیدا نشد";
  const std::string out_of_range = "موجودی کالا از حد مجاز بیرون می\u200cرود";
  struct Case {
    const char* command;
    json args;
    std::string sentence;
  };
  // Some cases break two rules at once to pin the order of the checks: quantity first, then unit
  // cost, then the product. The range cases miss by one: 9223372036854775800 + 8 is one above the
  // largest int64, and counting -9 needs a difference of -9223372036854775809, one below the
  // smallest.
  const std::vector<Case> cases = {
      {"restock_product", purchase(1, 0, -1), "تعداد خرید باید بیشتر از صفر باشد"},
      {"restock_product", purchase(1, -4, 10), "تعداد خرید باید بیشتر از صفر باشد"},
      {"restock_product", purchase(999, 1, -1), "قیمت خرید نمی\u200cتواند منفی باشد"},
      {"restock_product", purchase(999, 1, 10), not_found},
      {"restock_product", purchase(2, 1, 10), not_found},
      {"restock_product", purchase(3, 8, 10), out_of_range},
      {"adjust_product_stock", count(999, 5), not_found},
      {"adjust_product_stock", count(2, 5), not_found},
      {"adjust_product_stock", count(3, -9), out_of_range},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    expect_refused(h, c.command, c.args, c.sentence);
  }
  // All keys are required.
  EXPECT_EQ(h.call_error("restock_product", {{"productId", 1}, {"quantity", 1}, {"unitCost", 1}}),
            "فرمان restock_product: آرگومان note ارسال نشده است");
}

TEST(Stock, PurchasesSetTheCostPriceUnlessGivenNone) {
  ScopedClock clock(1'700'000'000);
  CommandHarness h;
  // A unit cost of 0 means no price was given: the cost price stays 22000 and the movement is
  // written at that price. Blanks around the note are trimmed.
  h.call("restock_product", purchase(1, 5, 0, " بدون قیمت "));
  EXPECT_EQ(stock_of(h, 1), 25);
  EXPECT_EQ(h.scalar("SELECT cost_price FROM products WHERE id = 1"), 22000);
  EXPECT_EQ(last_movement(h, 1), "5 22000 purchase - [بدون قیمت] 1700000000");

  // A price above zero replaces the cost price, and the movement carries the new one. Stock goes
  // from 25 to 35.
  h.call("restock_product", purchase(1, 10, 21000));
  EXPECT_EQ(stock_of(h, 1), 35);
  EXPECT_EQ(h.scalar("SELECT cost_price FROM products WHERE id = 1"), 21000);
  EXPECT_EQ(last_movement(h, 1), "10 21000 purchase - [] 1700000000");
}

TEST(Stock, CountsWriteTheDifferenceAtTheCostPrice) {
  ScopedClock clock(1'700'000'000);
  CommandHarness h;
  // Counting the stock already recorded gives a difference of zero, so no row may appear and
  // nothing may change.
  const std::string before = tallyhub::testing::snapshot(h);
  EXPECT_TRUE(h.call("adjust_product_stock", count(1, 20, "همان")).is_null());
  EXPECT_EQ(tallyhub::testing::snapshot(h), before);

  // The ledger gets counted minus recorded stock, 7 - 20 = -13, not the count itself.
  h.call("adjust_product_stock", count(1, 7, "  شمارش "));
  EXPECT_EQ(stock_of(h, 1), 7);
  EXPECT_EQ(last_movement(h, 1), "-13 22000 adjust - [شمارش] 1700000000");
  // A count may go below zero. The next one then writes 12 - (-2) = 14.
  h.call("adjust_product_stock", count(1, -2));
  h.call("adjust_product_stock", count(1, 12));
  EXPECT_EQ(stock_of(h, 1), 12);
  EXPECT_EQ(last_movement(h, 1), "14 22000 adjust - [] 1700000000");
}

// After any mix of new products, purchases and counts (refused ones included), every
// product's stock equals the sum of its movements.
TEST(Stock, StockIsAlwaysTheSumOfTheLedger) {
  CommandHarness h;
  // The fixed seed lets a failing step be repeated.
  std::mt19937 random(20240601);
  // Id 999 is unknown and product 3 is deleted next, so refusals stay part of the mix.
  std::vector<int64_t> products = {1, 2, 3, 999};
  h.call("delete_product", {{"id", 3}});
  for (int step = 0; step < 120; ++step) {
    const int64_t product = products[random() % products.size()];
    switch (random() % 4) {
      case 0:
        // Quantities run from -1 to 5 and costs are 0, 1000 or 2000, so refused purchases and ones
        // without a price both turn up.
        h.raw("restock_product", purchase(product, int64_t(random() % 7) - 1, int64_t(random() % 3) * 1000).dump());
        break;
      case 1:
        h.raw("adjust_product_stock", count(product, int64_t(random() % 40) - 10).dump());
        break;
      case 2: {
        const json input = {{"name", "کالا " + std::to_string(step)},
                            {"costPrice", 100},
                            {"salePrice", 200},
                            {"stock", int64_t(random() % 5) - 1}};
        auto r = h.raw("save_product", json{{"input", input}}.dump());
        // The reply to a successful save is the new product's id; adding it lets later steps move
        // that product too.
        if (r.ok) products.push_back(json::parse(r.text).get<int64_t>());
        break;
      }
      default:
        // Copies product 1's stock onto the chosen product. When that is product 1 itself, the
        // difference is zero.
        h.raw("adjust_product_stock", count(product, stock_of(h, products[0])).dump());
    }
    // COALESCE is needed for products without movements: their SUM is NULL, and comparing with
    // NULL would leave a mismatch uncounted.
    ASSERT_EQ(h.scalar("SELECT COUNT(*) FROM products AS p WHERE p.stock <> "
                       "(SELECT COALESCE(SUM(quantity), 0) FROM stock_movements AS m WHERE m.product_id = p.id)"),
              0)
        << "after step " << step;
  }
  EXPECT_GT(h.scalar("SELECT COUNT(*) FROM stock_movements"), 40);  // the mix really moved stock
  // The list starts with four ids, so passing this takes at least seven accepted saves.
  EXPECT_GT(products.size(), 10u);
}

}  // namespace
