/*
 * Keeps the venue's expenses, entered singly or as a monthly series, together with their
 * reminders. The registered handlers read their arguments, obtain the database and call a function
 * that opens its own connection. Listings share one column list and one row reader, so they return
 * the same full record. The rows of a series are tied together by the id of its first row, which a
 * deletion with following relies on. load_expenses works on the caller's connection, so the
 * finance rows can read expenses within their own snapshot.
 */
#include "commands/expenses.hpp"

#include <string_view>

#include "commands/modules.hpp"
#include "commands/record_sql.hpp"
#include "commands/text.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kReadFailed = "خواندن هزینه\u200cها ناموفق بود";
constexpr std::string_view kSaveFailed = "ذخیره هزینه ناموفق بود";
constexpr std::string_view kSeriesFailed = "ثبت هزینه\u200cهای ماهانه ناموفق بود";
constexpr std::string_view kDeleteFailed = "حذف هزینه ناموفق بود";
constexpr std::string_view kRemindersFailed = "خواندن یادآوری\u200cها ناموفق بود";
constexpr std::string_view kDismissFailed = "بستن یادآوری ناموفق بود";
// Inclusive limit on the dates of one series: 120 are accepted, 121 refused. The error message
// quotes it.
constexpr int64_t kMaxSeriesMonths = 120;

// The nine columns in the record's key order.
constexpr std::string_view kColumns =
    "id, title, category, amount, spent_at, note, series_id, remind, reminder_dismissed_at";

// The keys handed to Record, the same nine that describe writes, so a listed expense can be sent
// back as input.
const std::vector<std::string> kFields = {"id",       "title",  "category",           "amount", "spentAt", "note",
                                          "seriesId", "remind", "reminderDismissedAt"};

// Title, amount and spentAt have no fallback here; the other keys do.
Expense parse_expense(const json& value, const std::string& arg_key) {
  const Record r(value, arg_key, "Expense", kFields);
  Expense e;
  e.id = r.optional_integer("id");
  e.title = r.text("title");
  e.category = r.text_or("category", "");
  e.amount = r.amount("amount");
  e.spent_at = r.moment("spentAt");
  e.note = r.text_or("note", "");
  // The series id and the dismissal time are read but not stored from input: add_monthly_expenses
  // sets the first, the reminder functions and edits govern the second.
  e.series_id = r.optional_integer("seriesId");
  e.remind = r.flag_or("remind", false);
  e.reminder_dismissed_at = r.optional_moment("reminderDismissedAt");
  return e;
}

// The title and amount checks shared by single expenses and series; trims the texts.
Result<void> validate_expense(Expense& e) {
  TH_TRY(e.title, required_text(e.title, "عنوان هزینه"));
  // The smallest amount accepted is 1, so zero and negative amounts are refused for single
  // expenses and series alike.
  if (e.amount < 1) return Err{"مبلغ هزینه باید بیشتر از صفر باشد"};
  TH_TRY(e.category, name_text(e.category, "دسته هزینه"));
  TH_TRY(e.note, note_text(e.note, "یادداشت"));
  return ok();
}

// The indexes follow kColumns; change the two together.
Expense read_expense_row(const db::Row& st) {
  Expense e;
  e.id = st.int64(0);
  e.title = st.text(1);
  e.category = st.text(2);
  e.amount = st.int64(3);
  e.spent_at = st.int64(4);
  e.note = st.text(5);
  e.series_id = st.optional_int64(6);
  e.remind = st.int64(7) != 0;
  e.reminder_dismissed_at = st.optional_int64(8);
  return e;
}

// Appends where_order, which holds both the condition and the ordering, to the shared SELECT. Its
// callers pass fixed text and hand the values over as params, bound to ?1 onwards.
template <class... Ts>
Result<std::vector<Expense>> query_expenses(const db::Connection& conn, std::string_view where_order,
                                            std::string_view context, const Ts&... params) {
  std::vector<Expense> out;
  TH_CHECK(for_each_row(
      conn, context, "SELECT " + std::string(kColumns) + " FROM expenses " + std::string(where_order),
      [&](const db::Row& st) { out.push_back(read_expense_row(st)); }, params...));
  return out;
}

// One statement with its parameters, failures joined to `context`.
template <class... Ts>
Result<void> run_statement(const db::Connection& conn, std::string_view sql, std::string_view context,
                           const Ts&... values) {
  return db::with_context(execute(conn, sql, values...), context);
}

Result<std::vector<Expense>> list_expenses(const db::Database& database, int64_t from, int64_t to) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  return load_expenses(conn, from, to);
}

// Updates when an id is given, otherwise inserts, and returns the row's id either way. The input
// is checked before the database is opened.
Result<int64_t> save_expense(const db::Database& database, Expense e) {
  TH_CHECK(validate_expense(e));
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  // An edit touches this one row and leaves its series_id alone, so a member of a series stays in
  // it and its siblings keep their values. Changing only the title or amount leaves a dismissed
  // reminder dismissed.
  if (e.id) {
    // The CASE sees the row as it was: a moved date or a switched reminder reopens it.
    TH_CHECK(run_statement(conn,
                           "UPDATE expenses SET title=?1, category=?2, amount=?3, note=?5, remind=?7, spent_at=?4, "
                           "reminder_dismissed_at=CASE WHEN spent_at!=?4 OR remind!=?7 THEN NULL "
                           "ELSE reminder_dismissed_at END WHERE id=?6",
                           kSaveFailed, e.title, e.category, e.amount, e.spent_at, e.note, *e.id,
                           static_cast<int64_t>(e.remind)));
    // Matched rows are counted even if nothing differs, so zero means that the id does not exist.
    if (conn.changes() == 0) return Err{"هزینه پیدا نشد"};
    return *e.id;
  }
  TH_CHECK(run_statement(conn,
                         "INSERT INTO expenses (title, category, amount, spent_at, note, created_at, remind) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                         kSaveFailed, e.title, e.category, e.amount, e.spent_at, e.note, now_unix_seconds(),
                         static_cast<int64_t>(e.remind)));
  return conn.last_insert_rowid();
}

// Stores the same expense once per date and returns the number of rows, not an id. The input's own
// id and spent_at are not used.
Result<int64_t> add_monthly_expenses(const db::Database& database, Expense e, const std::vector<int64_t>& dates) {
  // The connection comes first here, so an unopenable database is reported before a bad input.
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  TH_CHECK(validate_expense(e));
  const auto count = static_cast<int64_t>(dates.size());
  // Refusing an empty list also guarantees that there is a first row to name the series.
  if (count < 1 || count > kMaxSeriesMonths)
    return Err{"تعداد ماه\u200cها باید بین 1 تا " + std::to_string(kMaxSeriesMonths) + " باشد"};

  // The series is stored whole or not at all: an early return below leaves the transaction
  // uncommitted, so no partial run of months remains.
  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kSeriesFailed)));
  const int64_t created_at = now_unix_seconds();
  // Prepared once and run again for each date; only the date and the series id differ between
  // runs.
  auto insert = conn.prepare(
      "INSERT INTO expenses (title, category, amount, spent_at, note, created_at, series_id, remind) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert) return Err{db::error_with_context(kSeriesFailed, insert.error())};
  // Empty until the first row is in, so that row goes in with a null series and is updated
  // afterwards. For three dates stored as rows 41, 42 and 43, all three end up with series_id 41.
  std::optional<int64_t> series_id;
  for (const int64_t date : dates) {
    // SQLite refuses new bindings on a statement that has run and has not been reset.
    insert->reset();
    insert->bind_all(e.title, e.category, e.amount, date, e.note, created_at, series_id,
                     static_cast<int64_t>(e.remind));
    TH_CHECK(db::with_context(insert->run(), kSeriesFailed));
    if (!series_id) {
      // The first row names the series: it points at itself, the later rows at it.
      series_id = conn.last_insert_rowid();
      TH_CHECK(run_statement(conn, "UPDATE expenses SET series_id=?1 WHERE id=?1", kSeriesFailed, *series_id));
    }
  }
  TH_CHECK(tx.commit());
  return count;
}

// If rows 41, 42 and 43 form a series with rising dates, deleting 42 with following removes 42 and
// 43 and keeps 41. The choice goes by date, not id, and includes rows of the same moment. An
// expense outside a series goes alone.
Result<void> delete_expense(const db::Database& database, int64_t id, bool following) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  // The remaining rows keep their series_id even when the row that named the series is deleted, so
  // they still belong together.
  if (!following) return run_statement(conn, "DELETE FROM expenses WHERE id=?1", kDeleteFailed, id);
  // The targets are chosen in full before any row goes: with scalar subqueries in an OR,
  // SQLite may delete the named row first and then find no series to follow.
  return run_statement(conn,
                       "DELETE FROM expenses WHERE id IN (SELECT e.id FROM expenses AS t JOIN expenses AS e "
                       "ON e.id=t.id OR (e.series_id IS NOT NULL AND e.series_id=t.series_id "
                       "AND e.spent_at>=t.spent_at) WHERE t.id=?1)",
                       kDeleteFailed, id);
}

// Has no lower bound on the date: an overdue reminder stays listed, oldest first, until it is
// dismissed or switched off. The bound until is itself excluded.
Result<std::vector<Expense>> list_expense_reminders(const db::Database& database, int64_t until) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  return query_expenses(
      conn, "WHERE remind=1 AND reminder_dismissed_at IS NULL AND spent_at<?1 ORDER BY spent_at ASC, id ASC",
      kRemindersFailed, until);
}

// Stores the time of dismissal and leaves remind set. save_expense clears that time when the date
// moves or the reminder is switched, which brings a reminder still set back into the list.
Result<void> dismiss_expense_reminder(const db::Database& database, int64_t id) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  const int64_t now = now_unix_seconds();
  return run_statement(conn, "UPDATE expenses SET reminder_dismissed_at=?1 WHERE id=?2", kDismissFailed, now, id);
}

}  // namespace

// The end is excluded so that adjoining periods share no expense: one dated exactly at the
// boundary belongs to the later period. The id settles the order of equal dates.
Result<std::vector<Expense>> load_expenses(const db::Connection& conn, int64_t from, int64_t to) {
  return query_expenses(conn, "WHERE spent_at>=?1 AND spent_at<?2 ORDER BY spent_at DESC, id DESC", kReadFailed, from,
                        to);
}

// The handlers read their arguments before asking for the database, so a bad argument is reported
// first even when no database is available.
void register_expense_commands(Registry& r) {
  r.add("list_expenses", [](const Call& c) -> Result<Reply> {
    const int64_t from = c.args().integer("from");
    const int64_t to = c.args().integer("to");
    TH_TRY(db::Database database, c.database());
    return to_reply(list_expenses(database, from, to));
  });
  r.add("save_expense", [](const Call& c) -> Result<Reply> {
    Expense input = parse_expense(c.args().raw("input"), "input");
    TH_TRY(db::Database database, c.database());
    return to_reply(save_expense(database, std::move(input)));
  });
  r.add("add_monthly_expenses", [](const Call& c) -> Result<Reply> {
    Expense input = parse_expense(c.args().raw("input"), "input");
    const std::vector<int64_t> dates = c.args().moment_list("dates");
    TH_TRY(db::Database database, c.database());
    return to_reply(add_monthly_expenses(database, std::move(input), dates));
  });
  r.add("delete_expense", [](const Call& c) -> Result<Reply> {
    const int64_t id = c.args().integer("id");
    const bool following = c.args().flag("following");
    TH_TRY(db::Database database, c.database());
    return to_reply(delete_expense(database, id, following));
  });
  r.add("list_expense_reminders", [](const Call& c) -> Result<Reply> {
    const int64_t until = c.args().integer("until");
    TH_TRY(db::Database database, c.database());
    return to_reply(list_expense_reminders(database, until));
  });
  r.add("dismiss_expense_reminder", [](const Call& c) -> Result<Reply> {
    const int64_t id = c.args().integer("id");
    TH_TRY(db::Database database, c.database());
    return to_reply(dismiss_expense_reminder(database, id));
  });
}

}  // namespace tallyhub::commands
