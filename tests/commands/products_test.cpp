// Buffet products and categories, through the router.
#include <gtest/gtest.h>

#include "commands/record_fixture.hpp"

using tallyhub::commands::json;
using tallyhub::testing::CommandHarness;
using tallyhub::testing::expect_refused;
using tallyhub::testing::keys_of;
using tallyhub::testing::ordered_reply;
using tallyhub::testing::ScopedClock;
using tallyhub::testing::with;

namespace {

// Starter products: codes 1 to 11, ids 1 to 11, 20 in stock each, categories 1 to 3.
json product(const std::string& name, int64_t code = 0) {
  // Code 0 asks for an automatic code. The prices are valid, so a test changes just the field it
  // is about.
  return json{{"code", code}, {"name", name}, {"costPrice", 180}, {"salePrice", 300}};
}

// Returns the id in the reply, for new products and edits alike.
int64_t save(CommandHarness& h, const json& input) { return h.call("save_product", {{"input", input}}).get<int64_t>(); }

// Reads the table directly, so it also works for a removed product, whose row stays.
int64_t code_of(CommandHarness& h, int64_t id) {
  return h.scalar("SELECT code FROM products WHERE id = " + std::to_string(id));
}

// Each input breaks several rules or just one, and the message shows which check came first: name,
// cost price, sale price, sign of the code, duplicate code, stock.
TEST(Products, RefusalsFollowTheValidationOrderAndWriteNothing) {
  CommandHarness h;
  // Blank name and both prices negative; the next call mends the name and so reaches the cost
  // price.
  const json negative = with(with(product(" "), "costPrice", -1), "salePrice", -1);
  expect_refused(h, "save_product", {{"input", negative}}, "نام کالا را وارد کنید");
  expect_refused(h, "save_product", {{"input", with(negative, "name", "x")}}, "قیمت خرید نمی\u200cتواند منفی باشد");
  expect_refused(h, "save_product", {{"input", with(with(product("x", -1), "salePrice", -1), "costPrice", 0)}},
                 "قیمت فروش نمی\u200cتواند منفی باشد");
  expect_refused(h, "save_product", {{"input", product("x", -1)}}, "کد کالا نمی\u200cتواند منفی باشد");
  // The code is tested before the opening stock.
  expect_refused(h, "save_product", {{"input", with(product("x", 7), "stock", -1)}}, "کد کالای 7 تکراری است");
  // With code 0 there is no clash, so the stock check is reached.
  expect_refused(h, "save_product", {{"input", with(product("x"), "stock", -1)}}, "موجودی نمی\u200cتواند منفی باشد");
  // Code 12 is free, as the starter set ends at 11, so the missing category is what remains to
  // refuse.
  expect_refused(h, "save_product", {{"input", with(product("x", 12), "categoryId", 99)}},
                 "دسته\u200cبندی کالا پیدا نشد");
  // An edit is held to the same rule: product 1 can't take the code of product 7.
  expect_refused(h, "save_product", {{"input", with(product("x", 7), "id", 1)}}, "کد کالای 7 تکراری است");
}

TEST(Products, CodesFollowTheHighestActiveCode) {
  CommandHarness h;
  const int64_t first = save(h, product("قهوه"));
  // Automatic codes start at 100 even though the highest active code is 11.
  EXPECT_EQ(code_of(h, first), 100);  // active codes 1 to 11
  const int64_t typed = save(h, product("چای سبز", 150));
  const int64_t next = save(h, product("دمنوش"));
  // One past the typed 150, not the next after 100.
  EXPECT_EQ(code_of(h, next), 151);
  // The highest code, once removed, is handed out again; a removed code may also be typed.
  h.call("delete_product", {{"id", next}});
  // With 151 removed the highest active code is 150 again, so 151 comes back.
  EXPECT_EQ(code_of(h, save(h, product("دمنوش ۲"))), 151);
  h.call("delete_product", {{"id", typed}});
  // Only active products block a code; the removed one still holds 150 in its row.
  EXPECT_GT(save(h, product("چای ترش", 150)), 0);
  // Its own unchanged code is no clash; an edit sent with code 0 gets a new code.
  EXPECT_EQ(save(h, with(product("چیپس", 1), "id", 1)), 1);
  EXPECT_EQ(save(h, with(product("چیپس"), "id", 1)), 1);
  // The highest active code was 151, so the edited product moves from 1 to 152.
  EXPECT_EQ(code_of(h, 1), 152);

  // With no active product there is no highest code to follow, and numbering begins at 100 again.
  ASSERT_TRUE(h.connect().exec("UPDATE products SET active = 0").ok());
  EXPECT_EQ(code_of(h, save(h, product("تنها"))), 100);
}

TEST(Products, ACodePastTwelveDigitsIsRefusedAndOneAtTheBoundLeavesAutomaticCodesGoing) {
  CommandHarness h;
  expect_refused(h, "save_product", {{"input", product("بالا", INT64_MAX)}},
                 "کد کالا نمی\u200cتواند بیشتر از 999999999999 باشد");
  // The largest code allowed. One more would have thirteen digits, so the next automatic code
  // can't simply be the highest plus one.
  save(h, product("بالا", 999'999'999'999));
  // The lowest free code from 100 up (the starter set holds 1 to 11).
  const int64_t next = save(h, product("بعدی"));
  EXPECT_EQ(code_of(h, next), 100);
  // 100 has just been taken, so the search moves on to 101.
  EXPECT_EQ(code_of(h, save(h, product("بعدتر"))), 101);
}

TEST(Products, OpeningStockIsOneMovementAndEditsNeverTouchStock) {
  // Holds the time still, so that the movement's created_at can be compared exactly.
  ScopedClock clock(1'700'000'000);
  CommandHarness h;
  const int64_t none = save(h, product("بدون موجودی"));
  // A product saved without a stock gets no movement at all, not one with quantity 0.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM stock_movements WHERE product_id = " + std::to_string(none)), 0);

  const int64_t id = save(h, with(with(product(" کیک  "), "stock", 12), "note", "  تازه "));
  const std::string where = " FROM stock_movements WHERE product_id = " + std::to_string(id);
  EXPECT_EQ(h.scalar("SELECT COUNT(*)" + where), 1);
  // The conditions are joined into one value: 1 when they all hold, so a single wrong column fails
  // the check. The unit cost is the product's cost price, and the movement has its own fixed note,
  // not the product's.
  EXPECT_EQ(h.scalar("SELECT quantity = 12 AND unit_cost = 180 AND kind = 'purchase' AND session_id IS NULL "
                     "AND note = 'موجودی اولیه' AND created_at = 1700000000" +
                     where),
            1);
  EXPECT_EQ(
      h.scalar("SELECT name = 'کیک' AND note = 'تازه' AND stock = 12 FROM products WHERE id = " + std::to_string(id)),
      1);

  // Sends the product's own code back, since code 0 would give it a new one. A stock of -5 is
  // refused for a new product but ignored in an edit, just as 40 is.
  save(h, with(with(product("کیک", code_of(h, id)), "stock", -5), "id", id));
  save(h, with(with(product("کیک", code_of(h, id)), "stock", 40), "id", id));
  EXPECT_EQ(h.scalar("SELECT stock FROM products WHERE id = " + std::to_string(id)), 12);
  EXPECT_EQ(h.scalar("SELECT COUNT(*)" + where), 1);
  // An edit of a removed product changes nothing and is refused.
  h.call("delete_product", {{"id", id}});
  expect_refused(h, "save_product", {{"input", with(product("دوباره", 500), "id", id)}}, "کالا پیدا نشد");
  // Still the automatic code it got as the second product saved here, after 100; the refused edit
  // to 500 left no mark.
  EXPECT_EQ(h.scalar("SELECT code FROM products WHERE id = " + std::to_string(id)), 101);
}

TEST(Products, ListCountsSoldUnitsAndProfitOfBillsThatAreNotCancelled) {
  CommandHarness h;
  // Product 5 is on three bills: 3 units settled, 1 running and 7 cancelled. The service line
  // names it too, with a quantity of 9, and must not count as a sale.
  ASSERT_TRUE(h.connect()
                  .exec("INSERT INTO sessions (id, status, started_at, created_at) VALUES "
                        "(1, 'settled', 0, 0), (2, 'running', 0, 0), (3, 'cancelled', 0, 0);"
                        "INSERT INTO session_items (session_id, kind, product_id, name, unit_price, unit_cost, "
                        "quantity, created_at) VALUES "
                        "(1, 'product', 5, 'x', 300, 180, 3, 0), (2, 'product', 5, 'x', 300, 180, 1, 0), "
                        "(3, 'product', 5, 'x', 300, 180, 7, 0);"
                        "INSERT INTO session_items (session_id, kind, service_id, product_id, name, unit_price, "
                        "quantity, created_at) VALUES (1, 'service', 1, 5, 'y', 999, 9, 0);")
                  .ok());
  const auto list = ordered_reply(h, "list_products");
  ASSERT_EQ(list.size(), 11u);
  EXPECT_EQ(keys_of(list[0]), (std::vector<std::string>{"id", "code", "name", "categoryId", "costPrice", "salePrice",
                                                        "stock", "note", "soldQuantity", "profit"}));
  // 3 + 1 units; the running bill counts although it isn't settled.
  EXPECT_EQ(list[4]["soldQuantity"], 4);
  // 4 units at 300 - 180 = 120 each, using the prices on the bill's lines.
  EXPECT_EQ(list[4]["profit"], 480);
  EXPECT_EQ(list[0]["soldQuantity"], 0);
  EXPECT_EQ(list[0]["profit"], 0);
  // Strictly rising codes, which is also why index 4 above is the product with code 5.
  for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1]["code"], list[i]["code"]);

  // A listed object sent back unchanged is a valid edit.
  EXPECT_EQ(h.call("save_product", {{"input", list[4]}}), 5);
  h.call("delete_product", {{"id", 5}});
  EXPECT_EQ(h.call("list_products").size(), 10u);
  // The opening movement outlives the removal, and sending the listed stock back in the edit added
  // no second one.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM stock_movements WHERE product_id = 5"), 1);
}

// Category 2 goes first, so the new sort orders show that the place isn't counted from the
// categories left: two remain, yet the next one gets 4.
TEST(Products, Categories) {
  CommandHarness h;
  h.call("delete_product_category", {{"id", 2}});
  const int64_t a = h.call("save_product_category", {{"input", {{"name", " نوشیدنی "}}}}).get<int64_t>();
  // The same name as before once trimmed; duplicates are allowed and get their own id.
  const int64_t b = h.call("save_product_category", {{"input", {{"name", "نوشیدنی"}}}}).get<int64_t>();
  EXPECT_EQ(h.scalar("SELECT sort_order FROM product_categories WHERE id = " + std::to_string(a)), 4);
  EXPECT_EQ(h.scalar("SELECT sort_order FROM product_categories WHERE id = " + std::to_string(b)), 5);
  EXPECT_EQ(h.call("list_product_categories"), (json{{{"id", 1}, {"name", "تنقلات"}},
                                                     {{"id", 3}, {"name", "کافی‌شاپ"}},
                                                     {{"id", a}, {"name", "نوشیدنی"}},
                                                     {{"id", b}, {"name", "نوشیدنی"}}}));
  expect_refused(h, "save_product_category", {{"input", {{"name", "\n"}}}}, "نام دسته را وارد کنید");
  // A removed category is not renamed, nor is one that is not there.
  expect_refused(h, "save_product_category", {{"input", {{"id", 2}, {"name", "سرد"}}}}, "دسته\u200cبندی کالا پیدا نشد");
  expect_refused(h, "save_product_category", {{"input", {{"id", 999}, {"name", "سرد"}}}},
                 "دسته\u200cبندی کالا پیدا نشد");
  // Covers both refused renames, the one of the removed category and the one of the unknown id.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM product_categories WHERE name = 'سرد'"), 0);

  // Removing a category detaches its products, removed ones too.
  h.call("delete_product", {{"id", 1}});
  EXPECT_TRUE(h.call("delete_product_category", {{"id", 1}}).is_null());
  // Counts without looking at active, so product 1, removed just before, must have lost its
  // category too.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM products WHERE category_id = 1"), 0);
  EXPECT_TRUE(h.call("list_products")[0]["categoryId"].is_null());
  // A product of another category keeps its own.
  EXPECT_EQ(h.scalar("SELECT category_id FROM products WHERE id = 9"), 3);
  // Removing an unknown category is no error, unlike renaming one.
  EXPECT_TRUE(h.call("delete_product_category", {{"id", 999}}).is_null());
}

}  // namespace
