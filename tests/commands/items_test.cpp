// Products and services on bills: prices copied in, stock taken and given back through the
// ledger, lists added whole or not at all.
#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

class ItemsTest : public BillFixture {};

// Product 1 is listed twice on purpose: equal products stay separate lines, each with its own
// stock movement.
TEST_F(ItemsTest, ItemsCopyPricesAndProductsTakeStockWithASaleMovement) {
  const int64_t bill = start();
  // Moves the clock on by a minute, so the 60 in the expected rows shows that lines and movements
  // carry the time of adding and not that of the start.
  at(kT0 + 60);
  add_items(bill, {item("product", 1, 5), item("service", 1, 2), item("product", 1, 15)});

  // Subtracting kT0 keeps the expected times short. ∅ stands for NULL: a line fills either
  // product_id or service_id and leaves the other empty.
  EXPECT_EQ(rows("SELECT kind, product_id, service_id, name, unit_price, unit_cost, quantity, created_at - " +
                 std::to_string(kT0) + " FROM session_items ORDER BY id"),
            "product|1|∅|چیپس|35000|22000|5|60\n"
            "service|∅|1|دسته اضافه|20000|0|2|60\n"
            "product|1|∅|چیپس|35000|22000|15|60\n");
  // A stock exactly equal to the quantity is accepted and reaches 0.
  EXPECT_EQ(stock(1), 0);
  // A sale is written as a negative quantity with the cost of that moment and the bill it belongs
  // to. The note is an empty string, not NULL, which would print as ∅.
  EXPECT_EQ(rows("SELECT quantity, unit_cost, kind, session_id, note, created_at - " + std::to_string(kT0) +
                 " FROM stock_movements WHERE kind = 'sale' ORDER BY id"),
            "-5|22000|sale|" + std::to_string(bill) + "||60\n-15|22000|sale|" + std::to_string(bill) + "||60\n");
  // The stock column and the ledger are kept separately and have to agree after each change.
  EXPECT_EQ(stock(1), ledger(1));

  // Later price edits never change the bill.
  exec("UPDATE products SET sale_price = 99000 WHERE id = 1");
  exec("UPDATE services SET price = 1 WHERE id = 1");
  const json b = h.call("get_session", {{"sessionId", bill}});
  // 5 + 15 pieces at the copied 35000 make 700000; the new price of 99000 would give 1980000.
  EXPECT_EQ(b["productsAmount"], 20 * 35000);
  EXPECT_EQ(b["servicesAmount"], 2 * 20000);
}

// The states are forced with SQL, since the test is about the refusals and not about how a bill
// closes or stock runs out. The cases can share one setup because a refused call changes nothing.
TEST_F(ItemsTest, RefusalsNameTheirCauseAndLeaveNothingBehind) {
  const int64_t bill = start();
  const int64_t settled = start(2);
  exec("UPDATE sessions SET status = 'settled', settled_at = 1 WHERE id = " + std::to_string(settled));
  const int64_t cancelled = start(3, 5);
  exec("UPDATE sessions SET status = 'cancelled' WHERE id = " + std::to_string(cancelled));
  exec("UPDATE products SET stock = 2 WHERE id = 2");
  exec("UPDATE products SET stock = 0 WHERE id = 3");
  // A stock below zero is reported as sold out, just like 0, and not as "only −4 left".
  exec("UPDATE products SET stock = -4 WHERE id = 4");
  // Two lines of 3 are asked for: the first leaves 5 − 3 = 2, the number named in the message.
  exec("UPDATE products SET stock = 5 WHERE id = 5");
  // Switched-off products and services get the same message as an id that does not exist.
  exec("UPDATE products SET active = 0 WHERE id = 6");
  exec("UPDATE services SET active = 0 WHERE id = 2");
  // Five of these come to 10^19, more than the 9.2 × 10^18 a signed 64-bit number holds. A single
  // one fits but is still over the bound, so both ways of failing are covered.
  exec("UPDATE services SET price = 2000000000000000000 WHERE id = 3");

  // The bound holds for sums as well as for lines: 50 000 000 000 × 20000 is 10^15 and passes on
  // its own, but two such lines are refused as a services total. The state of the bill is checked
  // even when the list is empty, as the settled bill with no items shows.
  struct Case {
    int64_t bill;
    json items;
    std::string error;
  } cases[] = {
      {bill, {item("product", 1, 0)}, "تعداد باید بیشتر از صفر باشد"},
      {bill, {item("service", 1, -1)}, "تعداد باید بیشتر از صفر باشد"},
      // The quantity is checked before the kind.
      {bill, {item("snack", 1, 0)}, "تعداد باید بیشتر از صفر باشد"},
      {bill, {item("Product", 1, 1)}, "نوع قلم نامعتبر است"},
      {bill, {item("product ", 1, 1)}, "نوع قلم نامعتبر است"},
      {bill, {item("", 1, 1)}, "نوع قلم نامعتبر است"},
      {bill, {item("product", 999, 1)}, "کالا پیدا نشد"},
      {bill, {item("product", 6, 1)}, "کالا پیدا نشد"},
      {bill, {item("service", 999, 1)}, "خدمت پیدا نشد"},
      {bill, {item("service", 2, 1)}, "خدمت پیدا نشد"},
      {bill, {item("product", 3, 1)}, "«شکلات» تمام شده است"},
      {bill, {item("product", 4, 1)}, "«کیک» تمام شده است"},
      {bill, {item("product", 2, 3)}, "از «پفک» فقط 2 عدد موجود است"},
      // The second item sees the stock the first one took; the first is taken back with it.
      {bill, {item("service", 1, 1), item("product", 5, 3), item("product", 5, 3)}, "از «نوشابه» فقط 2 عدد موجود است"},
      {bill, {item("product", 1, 1), item("product", 999, 1)}, "کالا پیدا نشد"},
      // Line amounts and sums past the bound would be stored in a file no backup could bring back
      // (or beyond 64 bits, past computing at all).
      {bill,
       {item("service", 3, 5)},
       "مبلغ «شارژ گوشی» در صورت‌حساب از حد مجاز بیشتر می‌شود"},
      {bill,
       {item("service", 1, 1), item("service", 3, 1)},
       "مبلغ «شارژ گوشی» در صورت‌حساب از حد مجاز بیشتر می‌شود"},
      {bill,
       {item("service", 1, 50'000'000'000), item("service", 1, 50'000'000'000)},
       "جمع خدمات صورت‌حساب از حد مجاز بیشتر می‌شود"},
      {settled, {item("product", 1, 1)}, "این صورت‌حساب بسته شده است"},
      {settled, json::array(), "این صورت‌حساب بسته شده است"},
      {cancelled, {item("product", 1, 1)}, "این صورت‌حساب بسته شده است"},
      {12345, {item("product", 1, 1)}, "صورت‌حساب پیدا نشد"},
  };
  // Taken after the setup, so a difference can only come from the calls below.
  const std::string before = snapshot();
  for (const auto& c : cases) {
    EXPECT_EQ(h.call_error("add_session_items", {{"sessionId", c.bill}, {"items", c.items}}), c.error)
        << c.items.dump();
    EXPECT_EQ(snapshot(), before) << c.items.dump();
  }
  // An empty list on an open bill is a no-op.
  add_items(bill, json::array());
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ItemsTest, MalformedItemsAreRefusedByTheArgumentReader) {
  const int64_t bill = start();
  // In turn: no quantity, a fractional quantity, a number as kind, and no items at all.
  const json bad[] = {
      {{"sessionId", bill}, {"items", {{{"kind", "product"}, {"refId", 1}}}}},
      {{"sessionId", bill}, {"items", {{{"kind", "product"}, {"refId", 1}, {"quantity", 1.5}}}}},
      {{"sessionId", bill}, {"items", {{{"kind", 1}, {"refId", 1}, {"quantity", 1}}}}},
      {{"sessionId", bill}},
  };
  const std::string before = snapshot();
  // Only the refusal is checked here, not its wording.
  for (const auto& args : bad) EXPECT_FALSE(h.call_error("add_session_items", args).empty()) << args.dump();
  EXPECT_EQ(snapshot(), before);
  // The array form of a record is accepted, and undeclared keys are ignored.
  add_items(bill, {json::array({"product", 1, 2}), {{"kind", "service"}, {"refId", 1}, {"quantity", 1}, {"x", 0}}});
  EXPECT_EQ(stock(1), 18);
}

TEST_F(ItemsTest, RemovingAProductReturnsItsStockAtTheStoredCost) {
  const int64_t bill = start();
  add_items(bill, {item("product", 1, 4), item("service", 1, 1)});
  // The bill has one line of each kind, so the kind is enough to find its id.
  const int64_t product_item = h.scalar("SELECT id FROM session_items WHERE kind = 'product'");
  const int64_t service_item = h.scalar("SELECT id FROM session_items WHERE kind = 'service'");
  // Neither a later cost price nor the product's removal changes what comes back.
  exec("UPDATE products SET cost_price = 30000, active = 0 WHERE id = 1");
  at(kT0 + 120);

  call_ok("remove_session_item", {{"itemId", product_item}});
  EXPECT_EQ(stock(1), 20);
  // The return is a new movement of +4 beside the sale; the ledger is added to and not rewritten.
  // Its cost is the 22000 copied into the line, not the 30000 the product has by now.
  EXPECT_EQ(rows("SELECT quantity, unit_cost, kind, session_id, created_at - " + std::to_string(kT0) +
                 " FROM stock_movements WHERE kind = 'return'"),
            "4|22000|return|" + std::to_string(bill) + "|120\n");

  // Counted before the service is removed: a service has no stock, so its removal must add no
  // movement.
  const int64_t movements = h.scalar("SELECT COUNT(*) FROM stock_movements");
  call_ok("remove_session_item", {{"itemId", service_item}});
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM session_items"), 0);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM stock_movements"), movements);
  EXPECT_EQ(stock(1), ledger(1));
}

TEST_F(ItemsTest, RemovalIsRefusedForUnknownItemsAndClosedBills) {
  const int64_t settled = start(1);
  const int64_t cancelled = start(2);
  // The items have to be added while the bills are still open, because a closed bill refuses them.
  add_items(settled, {item("product", 1, 1)});
  add_items(cancelled, {item("service", 1, 1)});
  exec("UPDATE sessions SET status = 'settled', settled_at = 1 WHERE id = " + std::to_string(settled));
  exec("UPDATE sessions SET status = 'cancelled' WHERE id = " + std::to_string(cancelled));
  const std::string before = snapshot();
  EXPECT_EQ(h.call_error("remove_session_item", {{"itemId", 999}}), "قلم پیدا نشد");
  // Each bill holds a single item, so the inner query yields one id. The settled bill has a
  // product and the cancelled one a service, which covers both kinds of line.
  for (const int64_t bill : {settled, cancelled})
    EXPECT_EQ(
        h.call_error("remove_session_item",
                     {{"itemId", h.scalar("SELECT id FROM session_items WHERE session_id = " + std::to_string(bill))}}),
        "این صورت‌حساب بسته شده است");
  // Neither the lines nor the stock may have changed: a refused removal gives nothing back.
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace tallyhub::testing
