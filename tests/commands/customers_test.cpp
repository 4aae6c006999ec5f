// Customers, through the router.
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

// Saves, lists and deletes customers on a fresh harness per test, so ids and codes start over each
// time. Inputs begin with a name and a code, where code 0 asks for an automatic one, and other
// keys are added on top. Bills, wallet entries and levels are put in with plain SQL, since the
// figures in the list and the rules for deleting depend on them. Within a test the steps build on
// each other: the expected codes in particular hold only in the order the customers are saved.
json customer(const std::string& first_name, int64_t code = 0) {
  return json{{"firstName", first_name}, {"code", code}};
}

// Returns the customer's id both for a new customer and for an edit, where it must equal the id
// sent.
int64_t save(CommandHarness& h, const json& input) {
  return h.call("save_customer", {{"input", input}}).get<int64_t>();
}

int64_t code_of(CommandHarness& h, int64_t id) {
  return h.scalar("SELECT code FROM customers WHERE id = " + std::to_string(id));
}

// A fatal assertion needs a function returning void. It leaves only this helper, so after a failed
// statement the calling test is marked failed but runs on.
void run(CommandHarness& h, const std::string& sql) { ASSERT_TRUE(h.connect().exec(sql).ok()) << sql; }

TEST(Customers, RefusalsFollowTheValidationOrderAndWriteNothing) {
  CommandHarness h;
  // Code 105 stays taken after the delete below, which the last two table rows rely on.
  const int64_t removed = save(h, customer("قدیمی", 105));
  h.call("delete_customer", {{"id", removed}});
  struct Case {
    const char* what;
    json input;
    std::string sentence;
  };
  // Rows named "before" break two rules at once and expect the sentence of the earlier one. Id 99
  // names no customer, yet the duplicate code is what gets reported, so that check comes before
  // the row is looked for.
  const std::vector<Case> cases = {
      {"blank first name before a negative code", customer(" \u2003 ", -1), "نام مشتری را وارد کنید"},
      {"negative code before a bad month", with(customer("علی", -1), "birthMonth", 13),
       "کد اشتراک نمی\u200cتواند منفی باشد"},
      {"month 13 before a bad day", with(with(customer("علی"), "birthMonth", 13), "birthDay", 32),
       "ماه تولد نامعتبر است"},
      {"month 0", with(customer("علی"), "birthMonth", 0), "ماه تولد نامعتبر است"},
      {"day 32", with(customer("علی"), "birthDay", 32), "روز تولد نامعتبر است"},
      {"day 0", with(customer("علی"), "birthDay", 0), "روز تولد نامعتبر است"},
      {"a removed customer's code", customer("علی", 105), "کد اشتراک 105 تکراری است"},
      {"another customer's code on an edit", with(customer("علی", 105), "id", 99), "کد اشتراک 105 تکراری است"},
  };
  for (const Case& c : cases) {
    // Puts the row's name into any failure raised inside expect_refused, which is not given it.
    SCOPED_TRACE(c.what);
    expect_refused(h, "save_customer", {{"input", c.input}}, c.sentence);
  }
  // A missing firstName key gets a different sentence from a blank name.
  expect_refused(h, "save_customer", {{"input", {{"code", 5}}}}, "نام ارسال نشده است");
}

TEST(Customers, CodesCountEveryCustomerRemovedOnesIncluded) {
  CommandHarness h;
  EXPECT_EQ(code_of(h, save(h, customer("اول"))), 100);
  // These take 101 to 105, so the customer deleted next holds the highest code. Reusing it would
  // give 105 instead of the 106 expected below.
  for (int i = 0; i < 5; ++i) save(h, customer("مشتری"));
  const int64_t last = h.scalar("SELECT id FROM customers WHERE code = 105");
  h.call("delete_customer", {{"id", last}});
  const int64_t next = save(h, customer("بعدی"));
  EXPECT_EQ(code_of(h, next), 106);
  // An edit keeps a typed code, and asks for a fresh one with code 0.
  EXPECT_EQ(save(h, with(customer("بعدی", 106), "id", next)), next);
  EXPECT_EQ(code_of(h, next), 106);
  EXPECT_EQ(save(h, with(customer("بعدی"), "id", next)), next);
  // The customer's own 106 counts as taken while the new code is chosen, so it moves on to 107.
  EXPECT_EQ(code_of(h, next), 107);
  // A typed code may lie below 100, where the automatic ones start.
  EXPECT_EQ(code_of(h, save(h, customer("پایین", 7))), 7);
  // Past twelve digits a code is refused; after one at the bound the automatic code is the lowest
  // free one from 100 up (106, given up by the edit above), not a duplicate refused for good.
  expect_refused(h, "save_customer", {{"input", customer("بالا", INT64_MAX)}},
                 "کد اشتراک نمی\u200cتواند بیشتر از 999999999999 باشد");
  save(h, customer("بالا", 999'999'999'999));
  EXPECT_EQ(code_of(h, save(h, customer("بعد از بالا"))), 106);
  // 100 to 107 are all in use by now, the removed customer's 105 included, so the next free code
  // is 108.
  EXPECT_EQ(code_of(h, save(h, customer("بعدتر"))), 108);
}

TEST(Customers, TextsAreTrimmedAndPhonesKeepTheirAsciiDigits) {
  // Set before the save because created_at is compared with it at the end.
  ScopedClock clock(1'700'000'000);
  CommandHarness h;
  // A birth day is accepted without a month, and a negative birth year is kept as sent. In the
  // phone the plus, the spaces, the dash and the no-break space all drop out, leaving twelve
  // digits.
  const int64_t id = save(h, {{"firstName", " سارا "},
                              {"lastName", "  رضایی"},
                              {"phone", "+98 912-345 67\u00a089"},
                              {"birthMonth", nullptr},
                              {"birthDay", 31},
                              {"birthYear", -40},
                              {"note", " یادداشت\n"},
                              {"address", "\tتهران "}});
  const auto list = ordered_reply(h, "list_customers");
  ASSERT_EQ(list.size(), 1u);
  // Comparing the text pins the order of the keys as well as their values; the plain json type
  // would sort them by name.
  EXPECT_EQ(list[0].dump(), "{\"id\":" + std::to_string(id) +
                                R"(,"code":100,"firstName":"سارا","lastName":"رضایی","phone":"989123456789",)"
                                R"("birthYear":-40,"birthMonth":null,"birthDay":31,"note":"یادداشت","address":"تهران",)"
                                R"("balance":0,"playedSeconds":0,"sessionsCount":0,"lastVisitAt":null,)"
                                R"("levelName":null,"levelDiscountPercent":0})");
  EXPECT_EQ(h.scalar("SELECT created_at FROM customers"), 1'700'000'000);
  // Persian and Arabic-Indic digits are not ASCII digits.
  save(h, with(with(list[0], "phone", "۰۹۱۲٠١"), "id", id));
  // The save above sends a whole list row back, so an input may carry calculated keys such as
  // balance.
  EXPECT_EQ(h.call("list_customers")[0]["phone"], "");
}

TEST(Customers, ListFiguresComeFromSettledBillsOnly) {
  CommandHarness h;
  // The list is read by position below: 0 is a, 1 is b, and 2 is the customer with no bill.
  const int64_t a = save(h, customer("الف"));
  const int64_t b = save(h, customer("ب"));
  save(h, customer("ج"));
  // a: two settled bills (a counter sale among them), one open, one cancelled; b: cancelled only.
  run(h,
      "INSERT INTO sessions (customer_id, station_id, status, started_at, play_seconds, created_at) VALUES "
      "(" +
          std::to_string(a) +
          ", 1, 'settled', 1000, 72000, 0),"
          "(" +
          std::to_string(a) +
          ", NULL, 'settled', 5000, 100, 0),"
          "(" +
          std::to_string(a) +
          ", 2, 'running', 9000, 999999, 0),"
          "(" +
          std::to_string(a) +
          ", 3, 'cancelled', 9500, 999999, 0),"
          "(" +
          std::to_string(b) + ", 4, 'cancelled', 7000, 500000, 0)");
  // 5 000 − 8 000 gives the balance of −3 000, so a debt shows as a negative figure.
  run(h,
      "INSERT INTO wallet_transactions (customer_id, amount, kind, created_at) VALUES "
      "(" +
          std::to_string(a) + ", 5000, 'charge', 0), (" + std::to_string(a) + ", -8000, 'debt', 0)");
  // Starter levels: bronze from 20 hours; a second level of 20 hours with a higher discount wins.
  run(h, "INSERT INTO customer_levels (name, min_hours, discount_percent) VALUES ('ویژه', 20, 7)");

  json list = h.call("list_customers");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["balance"], -3000);
  // 72 000 + 100 seconds. The first bill alone is exactly 20 hours, enough for the level; the 999
  // 999 seconds of the open and the cancelled bill must not appear.
  EXPECT_EQ(list[0]["playedSeconds"], 72100);
  EXPECT_EQ(list[0]["sessionsCount"], 2);
  // The start of the latest settled bill; 9000 and 9500 are later but belong to bills that do not
  // count.
  EXPECT_EQ(list[0]["lastVisitAt"], 5000);
  EXPECT_EQ(list[0]["levelName"], "ویژه");
  EXPECT_EQ(list[0]["levelDiscountPercent"], 7);
  EXPECT_EQ(list[1]["sessionsCount"], 0);
  EXPECT_TRUE(list[1]["lastVisitAt"].is_null());
  // The cancelled bill's 500 000 seconds would be far above 20 hours if they counted.
  EXPECT_TRUE(list[1]["levelName"].is_null());

  // A level of 0 hours is the level of everyone, also of those who never played.
  run(h, "INSERT INTO customer_levels (name, min_hours, discount_percent) VALUES ('عضو', 0, 1)");
  list = h.call("list_customers");
  EXPECT_EQ(list[2]["levelName"], "عضو");
  EXPECT_EQ(list[2]["levelDiscountPercent"], 1);
  // Reaching both levels, this customer keeps the one with the higher hours.
  EXPECT_EQ(list[0]["levelName"], "ویژه");
}

TEST(Customers, DeleteNeedsNoOpenBillAndAZeroBalance) {
  CommandHarness h;
  const int64_t id = save(h, customer("حسن"));
  const std::string sid = std::to_string(id);
  // A paused bill counts as open. With the debt added next, both reasons to refuse hold at once,
  // and the bill is the one reported first.
  run(h,
      "INSERT INTO sessions (id, customer_id, status, started_at, created_at) VALUES (1, " + sid + ", 'paused', 0, 0)");
  run(h,
      "INSERT INTO wallet_transactions (customer_id, amount, kind, created_at) VALUES (" + sid + ", -10, 'debt', 0)");
  expect_refused(h, "delete_customer", {{"id", id}}, "این مشتری صورت\u200cحساب باز دارد");
  run(h, "UPDATE sessions SET status = 'settled'");
  expect_refused(h, "delete_customer", {{"id", id}}, "مانده کیف پول این مشتری صفر نیست؛ ابتدا حساب را تسویه کنید");
  // Money left in the customer's favour blocks the delete just as a debt does.
  run(h, "UPDATE wallet_transactions SET amount = 10");
  expect_refused(h, "delete_customer", {{"id", id}}, "مانده کیف پول این مشتری صفر نیست؛ ابتدا حساب را تسویه کنید");
  // 10 − 10 = 0: the sum of the entries decides, not whether there are any.
  run(h, "INSERT INTO wallet_transactions (customer_id, amount, kind, created_at) VALUES (" + sid +
             ", -10, 'payment', 0)");
  EXPECT_TRUE(h.call("delete_customer", {{"id", id}}).is_null());
  EXPECT_EQ(h.call("list_customers"), json::array());
  // Deleting an id that names no customer is no error and gives the same null reply.
  EXPECT_TRUE(h.call("delete_customer", {{"id", 999}}).is_null());
  // A removed customer cannot be edited, and the page is not told it was saved.
  expect_refused(h, "save_customer", {{"input", with(customer("دیگر", 100), "id", id)}}, "مشتری پیدا نشد");
  // The row stays in the table with active = 0, and the refused edit has not changed its name.
  EXPECT_EQ(h.scalar("SELECT first_name = 'حسن' AND active = 0 FROM customers WHERE id = " + sid), 1);
}

}  // namespace
