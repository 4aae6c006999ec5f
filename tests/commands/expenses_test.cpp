// Expenses and their reminders through the router: validation order, series written in one
// transaction, deletion of later months, and the reminder reopen rule.
#include <gtest/gtest.h>

#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

// Saves single expenses and monthly series, then lists, deletes and reminds from them, with the
// clock held at kNow. A series is a set of rows sharing one series_id, the id of its first row,
// and deleting with the following months relies on that link. Reminders depend on three columns
// together: the flag, the date and the time of dismissal. Replies are checked through the commands
// where the page would see them, and with SQL where a stored column or a rollback matters. Each
// test starts with an empty table, so the row counts are exact.
constexpr int64_t kNow = 1'760'000'000;

// Category, note and id are left out, which is allowed: without an id the save creates a row.
json expense(const std::string& title, int64_t amount, int64_t spent_at, bool remind = false) {
  return json{{"title", title}, {"amount", amount}, {"spentAt", spent_at}, {"remind", remind}};
}

class ExpensesTest : public ::testing::Test {
 protected:
  // Gives the row's id for a new expense and for an edit alike.
  int64_t save(const json& input) { return h.call("save_expense", {{"input", input}}).get<int64_t>(); }
  int64_t count() { return h.scalar("SELECT COUNT(*) FROM expenses"); }
  // Declared before the harness, so the fixed time already holds while the harness is built and
  // until it is gone.
  ScopedClock clock{kNow};
  CommandHarness h;
};

TEST_F(ExpensesTest, ValidationRunsTitleFirstThenAmountThenCount) {
  const std::string title = "عنوان هزینه را وارد کنید";
  const std::string amount = "مبلغ هزینه باید بیشتر از صفر باشد";
  const std::string months = "تعداد ماه\u200cها باید بین 1 تا 120 باشد";
  // One date above the limit of 120.
  std::vector<int64_t> many(121, kNow);
  // Several rows break more than one rule, and the expected sentence shows which is checked first:
  // a blank title hides a zero amount, and a zero amount hides an empty list of dates.
  struct Case {
    std::string command;
    json args;
    std::string error;
  } cases[] = {
      {"save_expense", {{"input", expense(" \u00a0\u2003 ", 0, 1)}}, title},
      {"save_expense", {{"input", expense("اجاره", 0, 1)}}, amount},
      {"save_expense", {{"input", expense("اجاره", -5, 1)}}, amount},
      {"add_monthly_expenses", {{"input", expense("", 0, 0)}, {"dates", json::array()}}, title},
      {"add_monthly_expenses", {{"input", expense("اجاره", 0, 0)}, {"dates", json::array()}}, amount},
      {"add_monthly_expenses", {{"input", expense("اجاره", 10, 0)}, {"dates", json::array()}}, months},
      {"add_monthly_expenses", {{"input", expense("اجاره", 10, 0)}, {"dates", many}}, months},
  };
  for (const auto& c : cases) EXPECT_EQ(h.call_error(c.command, c.args), c.error) << c.args.dump();
  EXPECT_EQ(count(), 0);
}

TEST_F(ExpensesTest, SeriesOpensTheDatabaseBeforeCheckingItsInput) {
  // The folder does not exist, so opening the database must fail. The same blank title then tells
  // the two commands apart: save_expense still answers about the title, while the series reports
  // the database.
  h.router().set_database(db::Database{h.dir().path() / "missing" / "tallyhub.db", h.dir().path()});
  const json blank = expense(" ", 0, 0);
  EXPECT_EQ(h.call_error("save_expense", {{"input", blank}}), "عنوان هزینه را وارد کنید");
  const auto error = h.call_error("add_monthly_expenses", {{"input", blank}, {"dates", json::array()}});
  // Only the start of the sentence is compared, since the rest gives the cause of the failure.
  EXPECT_EQ(error.rfind("باز کردن پایگاه داده ناموفق بود", 0), 0u) << error;
}

TEST_F(ExpensesTest, MalformedInputIsRefusedBeforeAnyWork) {
  // One fault per row: a null title, a fractional amount, the number 1 where a true or false
  // belongs, a null note, and no spentAt. Leaving note out is fine, but sending it as null is not.
  const json bad[] = {
      {{"input", {{"title", nullptr}, {"amount", 1}, {"spentAt", 1}}}},
      {{"input", {{"title", "a"}, {"amount", 1.5}, {"spentAt", 1}}}},
      {{"input", {{"title", "a"}, {"amount", 1}, {"spentAt", 1}, {"remind", 1}}}},
      {{"input", {{"title", "a"}, {"amount", 1}, {"spentAt", 1}, {"note", nullptr}}}},
      {{"input", {{"title", "a"}, {"amount", 1}}}},
  };
  // Only the presence of an error is checked here, not its words.
  for (const auto& args : bad) EXPECT_FALSE(h.call_error("save_expense", args).empty()) << args.dump();
  // The series reads spentAt although it does not use it.
  EXPECT_FALSE(
      h.call_error("add_monthly_expenses", {{"input", {{"title", "a"}, {"amount", 1}}}, {"dates", {1}}}).empty());
  EXPECT_FALSE(h.call_error("add_monthly_expenses", {{"input", expense("a", 1, 0)}, {"dates", {1.5}}}).empty());
  // The following key has no default: a delete must say whether later months go too.
  EXPECT_FALSE(h.call_error("delete_expense", {{"id", 1}}).empty());
  EXPECT_EQ(count(), 0);
}

TEST_F(ExpensesTest, SaveTrimsCreatesAndUpdatesInPlace) {
  json input = expense("\u2003 قبض برق \u00a0", 250000, kNow - 100);
  input["category"] = "  قبوض ";
  input["note"] = " آبان ";
  input["seriesId"] = 77;  // never taken from input
  const int64_t id = save(input);

  auto rows = h.call("list_expenses", {{"from", 0}, {"to", kNow}});
  ASSERT_EQ(rows.size(), 1u);
  // Comparing the whole object also fails on a key too many or missing. The seriesId of 77 sent
  // above must come back as null.
  EXPECT_EQ(rows[0], (json{{"id", id},
                           {"title", "قبض برق"},
                           {"category", "قبوض"},
                           {"amount", 250000},
                           {"spentAt", kNow - 100},
                           {"note", "آبان"},
                           {"seriesId", nullptr},
                           {"remind", false},
                           {"reminderDismissedAt", nullptr}}));
  EXPECT_EQ(h.scalar("SELECT created_at FROM expenses"), kNow);

  input["id"] = id;
  input["amount"] = 300000;
  // The same id comes back, so the row was changed and not added again.
  EXPECT_EQ(save(input), id);
  EXPECT_EQ(h.scalar("SELECT amount FROM expenses WHERE id=" + std::to_string(id)), 300000);

  // An id that names no row is refused and writes nothing.
  input["id"] = 999;
  EXPECT_EQ(h.call_error("save_expense", {{"input", input}}), "هزینه پیدا نشد");
  EXPECT_EQ(count(), 1);
}

TEST_F(ExpensesTest, ListIsHalfOpenNewestFirstWithKeysInOrder) {
  const int64_t a = save(expense("a", 1, 100));
  const int64_t b = save(expense("b", 1, 200));
  // Shares its date with b, so the order between them depends on the id: the higher one comes
  // first.
  const int64_t c = save(expense("c", 1, 200));
  save(expense("d", 1, 300));
  auto ids = [&](int64_t from, int64_t to) {
    std::vector<int64_t> out;
    for (const auto& e : h.call("list_expenses", {{"from", from}, {"to", to}})) out.push_back(e["id"]);
    return out;
  };
  // The row at 100 is inside and the one at 300 is outside.
  EXPECT_EQ(ids(100, 300), (std::vector<int64_t>{c, b, a}));
  EXPECT_TRUE(ids(200, 200).empty());
  // A range turned round gives an empty list, not an error.
  EXPECT_TRUE(ids(300, 100).empty());

  // Parsed from the raw reply into the type that keeps key order; the plain json type would sort
  // the keys and hide a change.
  const auto reply = commands::ojson::parse(h.raw("list_expenses", R"({"from":100,"to":101})").text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : reply.at(0).items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "category", "amount", "spentAt", "note", "seriesId",
                                            "remind", "reminderDismissedAt"}));
}

TEST_F(ExpensesTest, SeriesWritesGivenDatesInOrderUnderTheFirstRowsId) {
  std::vector<int64_t> dates;
  // Steps of 30 days running backwards: the first date is kNow + 119 steps, the last is kNow. A
  // command that sorted the dates would fail the two checks on row order below. 120 is also the
  // largest number allowed.
  for (int i = 0; i < 120; ++i) dates.push_back(kNow + (119 - i) * 2'592'000);  // any order is stored as given
  json input = expense(" اجاره ", 9'000'000, 12345, true);
  input["category"] = "اجاره";
  // The reply is the number of rows written.
  EXPECT_EQ(h.call("add_monthly_expenses", {{"input", input}, {"dates", dates}}), 120);

  EXPECT_EQ(count(), 120);
  const int64_t first = h.scalar("SELECT MIN(id) FROM expenses");
  // The first row carries its own id as series_id, so it is counted too.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM expenses WHERE series_id=" + std::to_string(first)), 120);
  EXPECT_EQ(h.scalar("SELECT COUNT(DISTINCT created_at) FROM expenses"), 1);
  // 12345 is the spentAt of the input, and no row may take it: the dates come from the list alone.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM expenses WHERE title='اجاره' AND remind=1 AND spent_at!=12345"), 120);
  // Row ids follow the given order of the dates.
  EXPECT_EQ(h.scalar("SELECT spent_at FROM expenses WHERE id=" + std::to_string(first)), dates.front());
  EXPECT_EQ(h.scalar("SELECT spent_at FROM expenses ORDER BY id DESC LIMIT 1"), dates.back());

  // Editing one member keeps it in its series and leaves the other members as they were.
  json edit = input;
  // The rows went into an empty table in one run, so the second member has the next id.
  edit["id"] = first + 1;
  edit["title"] = "اجاره مغازه";
  edit["spentAt"] = 5;
  EXPECT_EQ(save(edit), first + 1);
  // The edit sends no seriesId, so the link must be kept from the stored row.
  EXPECT_EQ(h.scalar("SELECT series_id FROM expenses WHERE id=" + std::to_string(first + 1)), first);
  // 120 less the one that was renamed.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM expenses WHERE title='اجاره' AND series_id=" + std::to_string(first)), 119);

  // One date is still a series.
  EXPECT_EQ(h.call("add_monthly_expenses", {{"input", input}, {"dates", {kNow}}}), 1);
  EXPECT_EQ(h.scalar("SELECT series_id = id FROM expenses ORDER BY id DESC LIMIT 1"), 1);
}

TEST_F(ExpensesTest, SeriesFailingMidwayLeavesNoRow) {
  auto conn = h.connect();
  // The trigger is stored in the database file, so it also acts on the connection used by the
  // command. It stops the third date, when the first two rows are already inserted; a count of 0
  // afterwards shows that they were rolled back.
  ASSERT_TRUE(
      conn.exec("CREATE TRIGGER refuse_third BEFORE INSERT ON expenses WHEN NEW.spent_at = 3 "
                "BEGIN SELECT RAISE(ABORT, 'boom'); END"));
  // U+2066 and U+2069 isolate the left-to-right error text so that it does not disturb the order
  // of the Persian sentence around it.
  EXPECT_EQ(h.call_error("add_monthly_expenses", {{"input", expense("اجاره", 5, 0)}, {"dates", {1, 2, 3, 4}}}),
            "ثبت هزینه\u200cهای ماهانه ناموفق بود: خطای پایگاه داده (\u2066boom\u2069)");
  EXPECT_EQ(count(), 0);
}

TEST_F(ExpensesTest, DeleteWithFollowingTakesTheRowAndLaterMonthsOfItsSeries) {
  h.call("add_monthly_expenses", {{"input", expense("اجاره", 5, 0)}, {"dates", {100, 200, 300, 300, 400}}});
  h.call("add_monthly_expenses", {{"input", expense("حقوق", 5, 0)}, {"dates", {300, 400}}});
  const int64_t single = save(expense("تعمیر", 5, 300));
  auto id_at = [&](const std::string& title, int64_t at) {
    // Two rows of the series share the date 300, and MIN picks the one with the lower id.
    return h.scalar("SELECT MIN(id) FROM expenses WHERE title='" + title + "' AND spent_at=" + std::to_string(at));
  };
  // Takes the chosen row, the other one at 300 and the one at 400. Sharing the date is enough to
  // go along.
  h.call("delete_expense", {{"id", id_at("اجاره", 300)}, {"following", true}});
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM expenses WHERE title='اجاره'"), 2);  // 100 and 200 stay
  EXPECT_EQ(h.scalar("SELECT MAX(spent_at) FROM expenses WHERE title='اجاره'"), 200);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM expenses WHERE title='حقوق'"), 2);  // other series untouched

  // A row without a series takes nothing with it, although another expense has the same date. That
  // leaves 2 + 2 rows.
  h.call("delete_expense", {{"id", single}, {"following", true}});
  EXPECT_EQ(count(), 4);

  // With following false, the row at 400 of the same series stays.
  h.call("delete_expense", {{"id", id_at("حقوق", 300)}, {"following", false}});
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM expenses WHERE title='حقوق'"), 1);

  // An id that names no row is no error and deletes nothing.
  EXPECT_TRUE(h.call("delete_expense", {{"id", 999}, {"following", true}}).is_null());
  EXPECT_EQ(count(), 3);
}

TEST_F(ExpensesTest, ReminderReopensOnlyWhenDateOrFlagChanges) {
  const json base = expense("قبض", 100, kNow, true);
  struct Case {
    const char* what;
    json change;
    // True when the save must clear the time of dismissal.
    bool reopened;
  } cases[] = {
      {"title", {{"title", "قبض گاز"}}, false},
      {"amount", {{"amount", 200}}, false},
      {"category and note", {{"category", "قبوض"}, {"note", "x"}}, false},
      {"date", {{"spentAt", kNow + 86400}}, true},
      {"remind off", {{"remind", false}}, true},
  };
  for (const auto& c : cases) {
    // A new row for each change, so no case inherits a reminder that an earlier one reopened.
    const int64_t id = save(base);
    h.call("dismiss_expense_reminder", {{"id", id}});
    json input = base;
    input["id"] = id;
    // Overwrites only the keys named in the case; the rest is sent again with equal values, which
    // must not count as a change.
    input.update(c.change);
    save(input);
    const auto closed =
        h.scalar("SELECT reminder_dismissed_at IS NOT NULL FROM expenses WHERE id=" + std::to_string(id));
    // Turning the flag off clears the dismissal too, so an old one cannot silence the reminder if
    // the flag comes back.
    EXPECT_EQ(closed, c.reopened ? 0 : 1) << c.what;
  }
  // Switching the flag back on after it was off reopens as well.
  const int64_t id = save(expense("x", 1, kNow, false));
  h.call("dismiss_expense_reminder", {{"id", id}});
  json on = expense("x", 1, kNow, true);
  on["id"] = id;
  save(on);
  EXPECT_EQ(h.scalar("SELECT reminder_dismissed_at IS NULL FROM expenses WHERE id=" + std::to_string(id)), 1);
}

TEST_F(ExpensesTest, RemindersAreOpenOnesStrictlyBeforeUntilOldestFirst) {
  const int64_t until = kNow + 86400;
  const int64_t old = save(expense("old", 1, kNow - 3 * 86400, true));
  // The last second still inside the range; the next row, at the bound itself, stays out.
  const int64_t soon = save(expense("soon", 1, until - 1, true));
  save(expense("at bound", 1, until, true));
  // Its date is inside the range, so only the missing flag keeps it off the list.
  save(expense("no flag", 1, kNow - 86400, false));
  const int64_t closed = save(expense("closed", 1, kNow, true));

  EXPECT_TRUE(h.call("dismiss_expense_reminder", {{"id", closed}}).is_null());
  // The dismissal stores the current time and leaves the flag set, so a dismissed reminder differs
  // from an expense that never had one.
  EXPECT_EQ(h.scalar("SELECT reminder_dismissed_at FROM expenses WHERE id=" + std::to_string(closed)), kNow);
  EXPECT_EQ(h.scalar("SELECT remind FROM expenses WHERE id=" + std::to_string(closed)), 1);
  // Dismissing an unknown id is quietly accepted.
  EXPECT_TRUE(h.call("dismiss_expense_reminder", {{"id", 999}}).is_null());

  auto list = h.call("list_expense_reminders", {{"until", until}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], old);
  EXPECT_EQ(list[1]["id"], soon);
  EXPECT_EQ(list[1]["remind"], true);
  // until has no default value.
  EXPECT_FALSE(h.call_error("list_expense_reminders", json::object()).empty());
}

}  // namespace
}  // namespace tallyhub::testing
