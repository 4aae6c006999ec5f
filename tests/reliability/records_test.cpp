// Records as the commands keep them: an edit of a row that is not there (or only marked removed)
// is refused, a removed customer takes no new bill, and codes stay within what the page shows and
// the automatic numbering can follow.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/bounds.hpp"
#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

// All three tests hand this moment to ScopedClock, and it is also the spending time of the
// expenses, so the stored times do not vary from run to run.
constexpr int64_t kNow = 1'700'000'000;
// It stands for a row that never existed, so it must stay above every id that the harness's
// starting rows and the saves below can reach.
constexpr int64_t kMissingId = 9999;

// Every stored row of the tables an edit could touch, as one text.
std::string records(CommandHarness& h) {
  // The tables are read directly and not through the list commands. Where a table has an `active`
  // column it is part of the text, so a row marked removed still shows and a change of its flag
  // shows too.
  auto conn = h.connect();
  std::string out;
  for (
      const char* sql :
      {"SELECT group_concat(id || ':' || code || ':' || first_name || ':' || active, ',') FROM customers",
       "SELECT group_concat(id || ':' || code || ':' || name || ':' || sale_price || ':' || active, ',') FROM products",
       "SELECT group_concat(id || ':' || name || ':' || price || ':' || active, ',') FROM services",
       "SELECT group_concat(id || ':' || title || ':' || amount, ',') FROM expenses",
       "SELECT group_concat(id || ':' || number || ':' || name || ':' || active, ',') FROM stations",
       "SELECT group_concat(id || ':' || name || ':' || active, ',') FROM product_categories"}) {
    // A query with group_concat and no GROUP BY gives exactly one row even when the table is
    // empty, so a single step is enough.
    auto st = conn.prepare(sql);
    EXPECT_TRUE(st && st->step().ok()) << sql;
    // group_concat over no rows is NULL, which becomes empty text here; the bar keeps the tables
    // apart. In SQL, joining with a NULL gives NULL and group_concat leaves such a row out, so a
    // column added to these queries needs a value in every row or a coalesce.
    out += st->optional_text(0).value_or("") + "|";
  }
  return out;
}

// The arguments are functions because the id is known only once the row exists. `create` runs
// twice in the same database, the second time after the first row was removed, so its values must
// be accepted again by then.
struct SaveCase {
  std::string command;
  std::string not_found;
  // Creates a row and answers its id.
  std::function<int64_t(CommandHarness&)> create;
  // Removes the row: a soft delete, or for an expense the delete itself.
  std::string remove;
  // The save's arguments for an edit of `id`.
  std::function<json(int64_t id)> edit;
};

// Each case makes a row, removes it, takes the text of the tables and then tries the same edit on
// an id that never existed and on the removed one. Both must give the same sentence and leave the
// text as it was.
TEST(Records, ASaveOfAMissingOrRemovedRowIsRefusedAndStoresNothing) {
  const std::vector<SaveCase> cases = {
      {"save_customer", "مشتری پیدا نشد",
       [](CommandHarness& h) -> int64_t {
         return h.call("save_customer", {{"input", {{"firstName", "سارا"}}}});
       },
       "delete_customer",
       [](int64_t id) -> json {
         return {{"input", {{"id", id}, {"code", 0}, {"firstName", "نیما"}}}};
       }},
      {"save_product", "کالا پیدا نشد",
       [](CommandHarness& h) -> int64_t {
         return h.call("save_product", {{"input", {{"name", "نوشابه"}, {"costPrice", 1}, {"salePrice", 2}}}});
       },
       "delete_product",
       [](int64_t id) -> json {
         return {{"input", {{"id", id}, {"code", 0}, {"name", "کیک"}, {"costPrice", 1}, {"salePrice", 3}}}};
       }},
      {"save_service", "خدمت پیدا نشد",
       [](CommandHarness& h) -> int64_t {
         return h.call("save_service", {{"input", {{"name", "شارژ دسته"}, {"price", 5}}}});
       },
       "delete_service",
       [](int64_t id) -> json {
         return {{"input", {{"id", id}, {"name", "هدست"}, {"price", 7}}}};
       }},
      {"save_expense", "هزینه پیدا نشد",
       [](CommandHarness& h) -> int64_t {
         return h.call("save_expense", {{"input", {{"title", "اجاره"}, {"amount", 1}, {"spentAt", kNow}}}});
       },
       "delete_expense",
       [](int64_t id) -> json {
         return {{"input", {{"id", id}, {"title", "برق"}, {"amount", 2}, {"spentAt", kNow}}}};
       }},
      {"save_station", "ایستگاه پیدا نشد",
       [](CommandHarness& h) -> int64_t {
         // Number 40 is asked for twice in this case, the second time after the first station was
         // removed; the edit then moves the live station to 41.
         return h.call("save_station", {{"input", {{"number", 40}, {"name", "تازه"}, {"stationTypeId", 1}}}});
       },
       "delete_station",
       [](int64_t id) -> json {
         return {{"input", {{"id", id}, {"number", 41}, {"name", "دیگر"}, {"stationTypeId", 1}}}};
       }},
      {"save_product_category", "دسته\u200cبندی کالا پیدا نشد",
       [](CommandHarness& h) -> int64_t {
         return h.call("save_product_category", {{"input", {{"name", "نوشیدنی"}}}});
       },
       "delete_product_category",
       [](int64_t id) -> json {
         return {{"input", {{"id", id}, {"name", "خوراکی"}}}};
       }},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.command);
    // The clock is set before the harness is built, and both are made anew for each case, so no
    // case sees the ids or rows of another.
    ScopedClock clock{kNow};
    CommandHarness h;
    const int64_t id = c.create(h);
    json removal = {{"id", id}};
    // The delete of an expense takes one more argument than the other deletes; false is sent here,
    // and only the one row is meant.
    if (c.remove == "delete_expense") removal["following"] = false;
    h.call(c.remove, removal);
    const std::string before = records(h);
    for (const int64_t target : {kMissingId, id}) {
      EXPECT_EQ(h.call_error(c.command, c.edit(target)), c.not_found) << target;
      // The text is compared after each refusal, so a save that wrote something first and refused
      // afterwards would be caught.
      EXPECT_EQ(records(h), before) << target;
    }
    // A live row is still edited in place.
    const int64_t live = c.create(h);
    // A save answers the id of the row it wrote. Getting `live` back means that the row was
    // updated and that no second one was inserted.
    EXPECT_EQ(h.call(c.command, c.edit(live)), live);
    EXPECT_NE(records(h), before);
  }
}

// A bill on a removed customer would leave its debt where the customers page never looks.
TEST(Records, ARemovedCustomerTakesNoBill) {
  ScopedClock clock{kNow};
  CommandHarness h;
  const int64_t removed = h.call("save_customer", {{"input", {{"firstName", "رفته"}}}});
  h.call("delete_customer", {{"id", removed}});
  // This open bill is there for update_session_details, which needs an existing session. It holds
  // station 1, so the cases below use stations 2 and 3.
  const int64_t bill = h.call("start_session", {{"input", {{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}}}});
  // With 5 in stock a sale of 1 can be met, which leaves the removed customer as the reason for
  // the refusal.
  const int64_t product =
      h.call("save_product", {{"input", {{"name", "نوشابه"}, {"costPrice", 1}, {"salePrice", 2}, {"stock", 5}}}});
  // No payment and `leaveDebt` set: if the sale went through, its whole price of 2 would become a
  // debt of the removed customer.
  const json settle = {
      {"discountAmount", 0}, {"payments", json::array()}, {"applyRounding", false}, {"leaveDebt", true}};
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  // The list is built after the rows above because their ids are copied into the arguments. The
  // rental has a sentence of its own, which asks for a customer to be chosen, where the other
  // three say that the customer was not found.
  const std::vector<Case> cases = {
      {"start_session",
       {{"input", {{"stationId", 2}, {"modeId", 1}, {"limitKind", "open"}, {"customerId", removed}}}},
       "مشتری پیدا نشد"},
      {"update_session_details",
       {{"sessionId", bill}, {"customerId", removed}, {"note", ""}, {"limitKind", "open"}},
       "مشتری پیدا نشد"},
      {"start_rental",
       {{"input", {{"stationId", 3}, {"customerId", removed}, {"days", 1}, {"dailyPrice", 10}}}},
       "برای کرایه، مشتری را انتخاب کنید"},
      {"counter_sale",
       {{"input",
         {{"customerId", removed},
          {"items", json::array({{{"kind", "product"}, {"refId", product}, {"quantity", 1}}})},
          {"settle", settle}}}},
       "مشتری پیدا نشد"},
  };
  // Four counts are packed into one number so that one comparison covers them. One session with
  // nothing else gives 1000. The last count is needed for update_session_details, which adds no
  // row: a customer set on that session would give 1001.
  const std::string state =
      "SELECT (SELECT COUNT(*) FROM sessions) * 1000 + (SELECT COUNT(*) FROM session_items) * 100 "
      "+ (SELECT COUNT(*) FROM wallet_transactions) * 10 + (SELECT COUNT(*) FROM sessions WHERE customer_id IS NOT NULL)";
  const int64_t before = h.scalar(state);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(h.call_error(c.command, c.args), c.error);
    EXPECT_EQ(h.scalar(state), before);
  }
}

// `label` is the Persian name of the field, with which both refusals of a bad code begin. `save`
// builds the arguments for a new row, as it passes no id.
struct CodeCase {
  std::string command;
  std::string label;
  std::function<json(int64_t code)> save;
};

// For customers and products alike the test tries codes above the bound, then a negative one, then
// the bound itself, and last two automatic ones. The order matters: the automatic codes must be
// asked for while the highest code is taken.
TEST(Records, CodesStayWithinTwelveDigitsAndAutomaticCodesGoOnAtTheBound) {
  const std::vector<CodeCase> cases = {
      {"save_customer", "کد اشتراک",
       [](int64_t code) -> json {
         return {{"input", {{"code", code}, {"firstName", "سارا"}}}};
       }},
      {"save_product", "کد کالا",
       [](int64_t code) -> json {
         // The code is part of the name, so products with different codes have different names;
         // the two automatic saves both pass 0 and therefore share one.
         return {
             {"input", {{"code", code}, {"name", "کالا " + std::to_string(code)}, {"costPrice", 1}, {"salePrice", 2}}}};
       }},
  };
  // Matched to `cases` by position, so both lists must keep the same order.
  const std::string table_of[] = {"customers", "products"};
  for (size_t i = 0; i < cases.size(); ++i) {
    const CodeCase& c = cases[i];
    SCOPED_TRACE(c.command);
    ScopedClock clock{kNow};
    CommandHarness h;
    const std::string count = "SELECT COUNT(*) FROM " + table_of[i];
    // Counted and not taken as zero, since the tables may hold starting rows.
    const int64_t rows = h.scalar(count);
    const std::string too_large = c.label + " نمی\u200cتواند بیشتر از 999999999999 باشد";
    // The first value past the bound is 1000000000000, with thirteen digits. 2^53 is where a
    // double stops holding every whole number, and INT64_MAX is the largest value the type can
    // carry.
    for (const int64_t code : {kMaxCode + 1, int64_t{1} << 53, INT64_MAX}) {
      EXPECT_EQ(h.call_error(c.command, c.save(code)), too_large) << code;
      EXPECT_EQ(h.scalar(count), rows);
    }
    // Only values below zero are negative codes; 0 is accepted further down as the request for an
    // automatic one.
    EXPECT_EQ(h.call_error(c.command, c.save(-1)), c.label + " نمی\u200cتواند منفی باشد");

    // The code at the bound is taken; automatic codes then fill from 100 up instead of being
    // refused as the duplicate of the highest one for good.
    const int64_t top = h.call(c.command, c.save(kMaxCode));
    const int64_t first = h.call(c.command, c.save(0));
    const int64_t second = h.call(c.command, c.save(0));
    const std::string code_of = "SELECT code FROM " + table_of[i] + " WHERE id = ";
    EXPECT_EQ(h.scalar(code_of + std::to_string(top)), kMaxCode);
    const int64_t first_code = h.scalar(code_of + std::to_string(first));
    EXPECT_GE(first_code, 100);
    EXPECT_LT(first_code, kMaxCode);
    // The second automatic code must follow the first, which shows that numbering moves on and
    // does not offer the same free code again.
    EXPECT_EQ(h.scalar(code_of + std::to_string(second)), first_code + 1);
  }
}

}  // namespace
}  // namespace tallyhub::testing
