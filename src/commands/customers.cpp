/*
 * Backs the page's commands to list, save and remove customers. Listing joins the customer rows,
 * their wallet sums, their settled play and the loyalty levels from one snapshot. Saving turns the
 * page's record into a Customer, checks its fields, then settles the code and writes the row in
 * one transaction. Removal only clears the active flag, so the row keeps holding its code;
 * allocation and the duplicate check therefore look at removed customers too.
 */
#include "commands/customers.hpp"

#include "commands/customer_levels.hpp"
#include "commands/modules.hpp"
#include "commands/record_commands.hpp"
#include "commands/record_sql.hpp"
#include "commands/references.hpp"
#include "commands/text.hpp"
#include "commands/wallet.hpp"
#include "core/clock.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kSaveFailed = "ذخیره مشتری ناموفق بود";
constexpr std::string_view kDeleteFailed = "حذف مشتری ناموفق بود";

// Travels both ways: list_customers fills it from the database, read_customer from the page.
// save_customer stores the fields from code to address and uses id to choose between update and
// insert.
struct Customer {
  std::optional<int64_t> id;
  int64_t code = 0;
  std::string first_name;
  std::string last_name;
  std::string phone;
  // The three birth parts are independent and may each be null, so a birthday can be kept without
  // its year.
  std::optional<int64_t> birth_year;
  std::optional<int64_t> birth_month;
  std::optional<int64_t> birth_day;
  std::string note;
  std::string address;
  // Output only; sums of unbounded row counts, in 128 bits.
  db::WideInt balance;
  db::WideInt played_seconds;
  int64_t sessions_count = 0;
  // Latest start among the settled bills; null when the customer has none.
  std::optional<int64_t> last_visit_at;
  // Null, with a discount of 0, while the played time is below every level.
  std::optional<std::string> level_name;
  int64_t level_discount_percent = 0;
};

// Writes the same sixteen keys that read_customer names for its Record. Keep the two in step,
// because a listed customer can be sent back whole as input.
template <class Out>
void describe(Out& out, const Customer& c) {
  out("id", c.id);
  out("code", c.code);
  out("firstName", c.first_name);
  out("lastName", c.last_name);
  out("phone", c.phone);
  out("birthYear", c.birth_year);
  out("birthMonth", c.birth_month);
  out("birthDay", c.birth_day);
  out("note", c.note);
  out("address", c.address);
  out("balance", c.balance);
  out("playedSeconds", c.played_seconds);
  out("sessionsCount", c.sessions_count);
  out("lastVisitAt", c.last_visit_at);
  out("levelName", c.level_name);
  out("levelDiscountPercent", c.level_discount_percent);
}

// Reads types and defaults only; the content rules are left to save_customer. The first name has
// no fallback here, while a missing code becomes 0, which leads save_customer to allocate one.
Customer read_customer(const Args& args) {
  const Record r = args.record(
      "input", "Customer",
      {"id", "code", "firstName", "lastName", "phone", "birthYear", "birthMonth", "birthDay", "note", "address",
       "balance", "playedSeconds", "sessionsCount", "lastVisitAt", "levelName", "levelDiscountPercent"});
  Customer c;
  c.id = r.optional_integer("id");
  c.code = r.integer_or("code", 0);
  c.first_name = r.text("firstName");
  c.last_name = r.text_or("lastName", "");
  c.phone = r.text_or("phone", "");
  c.birth_year = r.optional_integer("birthYear");
  c.birth_month = r.optional_integer("birthMonth");
  c.birth_day = r.optional_integer("birthDay");
  c.note = r.text_or("note", "");
  c.address = r.text_or("address", "");
  // A listed customer may come back unchanged apart from its edits: the figures are read
  // only so that a wrong type is refused like anywhere else.
  c.balance = r.integer_or("balance", 0);
  c.played_seconds = r.integer_or("playedSeconds", 0);
  c.sessions_count = r.integer_or("sessionsCount", 0);
  c.last_visit_at = r.optional_integer("lastVisitAt");
  c.level_name = r.optional_text("levelName");
  c.level_discount_percent = r.integer_or("levelDiscountPercent", 0);
  return c;
}

// Only the ASCII digits of a phone number, in their order.
std::string phone_digits(std::string_view phone) {
  std::string digits;
  // "0912-34 5" becomes "0912345". Characters beyond ASCII drop out whole, since none of their
  // UTF-8 bytes lie between '0' and '9'.
  for (char ch : phone) {
    if (ch >= '0' && ch <= '9') digits.push_back(ch);
  }
  return digits;
}

// Returns active customers in code order. Wallet rows are summed in a subquery and bills are
// grouped before the join, so neither multiplies the other: three wallet rows and two bills still
// count as two bills. The left join keeps customers without a settled bill, with zero figures and
// no last visit.
Result<std::vector<Customer>> list_customers(const db::Database& database) {
  // One read transaction: the levels and the play time they are matched to are of one moment,
  // whatever the window's thread commits meanwhile.
  TH_TRY(const db::ReadSnapshot snapshot, db::read_snapshot(database.db_path));
  const db::Connection& conn = snapshot.conn();
  // Settled bills only, counter sales and rentals among them; open and cancelled ones do not count.
  TH_TRY(
      std::vector<Customer> customers,
      query_rows(conn, "خواندن مشتریان ناموفق بود",
                 "SELECT c.id, c.code, c.first_name, c.last_name, c.phone, c.birth_year, c.birth_month, "
                 "c.birth_day, c.note, c.address, "
                 "(SELECT COALESCE(wide_sum(w.amount), 0) FROM wallet_transactions AS w WHERE w.customer_id = c.id), "
                 "COALESCE(b.played, 0), COALESCE(b.bills, 0), b.last_visit "
                 "FROM customers AS c LEFT JOIN ("
                 "  SELECT customer_id, wide_sum(play_seconds) AS played, COUNT(*) AS bills, "
                 "         MAX(started_at) AS last_visit "
                 "  FROM sessions WHERE status = 'settled' AND customer_id IS NOT NULL GROUP BY customer_id"
                 ") AS b ON b.customer_id = c.id "
                 "WHERE c.active = 1 ORDER BY c.code",
                 [](const db::Row& st) {
                   // The indexes follow the SELECT list above, so a column added in the middle
                   // shifts the ones after it.
                   Customer c;
                   c.id = st.int64(0);
                   c.code = st.int64(1);
                   c.first_name = st.text(2);
                   c.last_name = st.text(3);
                   c.phone = st.text(4);
                   c.birth_year = st.optional_int64(5);
                   c.birth_month = st.optional_int64(6);
                   c.birth_day = st.optional_int64(7);
                   c.note = st.text(8);
                   c.address = st.text(9);
                   // wide_sum yields a text once the sum is past 64 bits, so this column and the
                   // next are read with wide, not int64.
                   c.balance = st.wide(10);
                   c.played_seconds = st.wide(11);
                   c.sessions_count = st.int64(12);
                   c.last_visit_at = st.optional_int64(13);
                   return c;
                 }));
  TH_TRY(const LevelTable levels, LevelTable::load(conn));
  for (Customer& c : customers) {
    // The level lookup takes 64 bits while the sum has 128, hence the clamp. Without a reached
    // level the record keeps its defaults.
    if (const std::optional<ReachedLevel> level = levels.reached(db::clamp_to_int64(c.played_seconds.value))) {
      c.level_name = level->name;
      c.level_discount_percent = level->discount_percent;
    }
  }
  return customers;
}

// Takes the customer by value because the checks replace its texts with their cleaned form, and
// that form is what gets stored.
Result<int64_t> save_customer(const db::Database& database, Customer c) {
  const int64_t now = now_unix_seconds();
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  TH_TRY(c.first_name, required_text(c.first_name, "نام مشتری"));
  TH_CHECK(require_code(c.code, "کد اشتراک"));
  // The number is reduced to digits first, so name_text judges the value that will be stored, not
  // the punctuation typed around it.
  TH_TRY(c.phone, name_text(phone_digits(c.phone), "تلفن"));
  if (c.birth_month && (*c.birth_month < 1 || *c.birth_month > 12)) return Err{"ماه تولد نامعتبر است"};
  if (c.birth_day && (*c.birth_day < 1 || *c.birth_day > 31)) return Err{"روز تولد نامعتبر است"};

  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kSaveFailed)));
  // Applies to edits as well as new customers. The allocation sits inside the transaction so that
  // no other connection can commit the same code before this row is written.
  if (c.code <= 0) {
    TH_TRY(c.code, db::with_context(next_customer_code(conn), kSaveFailed));
  }
  // Removed customers keep their codes: every row counts, also for an allocated code.
  TH_TRY(std::optional<int64_t> taken,
         db::with_context(
             query_int(conn, "SELECT 1 FROM customers WHERE code = ?1 AND id IS NOT ?2 LIMIT 1", c.code, c.id),
             kSaveFailed));
  // The query uses IS NOT because a new customer's id is null: every row then counts as another
  // customer, whereas != would match none. On an edit it leaves out the customer's own row, so
  // keeping one's code is no duplicate.
  if (taken) return Err{"کد اشتراک " + std::to_string(c.code) + " تکراری است"};
  TH_TRY(c.last_name, name_text(c.last_name, "نام خانوادگی"));
  TH_TRY(c.note, note_text(c.note, "یادداشت"));
  TH_TRY(c.address, note_text(c.address, "نشانی"));

  int64_t id = 0;
  if (c.id) {
    // A removed or missing customer is not edited, and the page must not hear that it was saved.
    TH_CHECK(db::with_context(execute(conn,
                                      "UPDATE customers SET code = ?1, first_name = ?2, last_name = ?3, phone = ?4, "
                                      "birth_year = ?5, birth_month = ?6, birth_day = ?7, note = ?8, address = ?9 "
                                      "WHERE id = ?10 AND active = 1",
                                      c.code, c.first_name, c.last_name, c.phone, c.birth_year, c.birth_month,
                                      c.birth_day, c.note, c.address, *c.id),
                              kSaveFailed));
    // SQLite counts matched rows even when no value differs, so saving an unchanged customer does
    // not end here.
    if (conn.changes() == 0) return Err{std::string(kCustomerNotFound)};
    id = *c.id;
  } else {
    TH_CHECK(db::with_context(
        execute(conn,
                "INSERT INTO customers (code, first_name, last_name, phone, birth_year, birth_month, "
                "birth_day, note, address, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                c.code, c.first_name, c.last_name, c.phone, c.birth_year, c.birth_month, c.birth_day, c.note, c.address,
                now),
        kSaveFailed));
    // Must be read before another insert on this connection, which would replace it.
    id = conn.last_insert_rowid();
  }
  TH_CHECK(tx.commit());
  return id;
}

// Refuses while a bill is open or the wallet is not at zero, then hides the customer. Past bills
// and wallet rows are left in place.
Result<void> delete_customer(const db::Database& database, int64_t id) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  TH_TRY(std::optional<int64_t> open_bill,
         db::with_context(query_int(conn,
                                    "SELECT 1 FROM sessions WHERE customer_id = ?1 "
                                    "AND status IN ('running', 'paused', 'stopped') LIMIT 1",
                                    id),
                          kDeleteFailed));
  // Settled and cancelled bills do not block a removal.
  if (open_bill) return Err{"این مشتری صورت\u200cحساب باز دارد"};
  // Credit and debt alike must be settled first.
  TH_TRY(int64_t balance, wallet_balance(conn, id));
  if (balance != 0) return Err{"مانده کیف پول این مشتری صفر نیست؛ ابتدا حساب را تسویه کنید"};
  return db::with_context(execute(conn, "UPDATE customers SET active = 0 WHERE id = ?1", id), kDeleteFailed);
}

}  // namespace

// The query has no active filter. If the customer with the highest code, say 140, is removed, the
// next code is still 141; counting active rows only could offer 140 again, which save_customer
// would refuse as taken.
Result<int64_t> next_customer_code(const db::Connection& conn) {
  return next_free_code(conn, "SELECT code FROM customers", "مشتری");
}

void register_customer_commands(Registry& r) {
  add_database_command(r, "list_customers", list_customers);
  add_input_command(r, "save_customer", read_customer, save_customer);
  add_id_command(r, "delete_customer", delete_customer);
}

}  // namespace tallyhub::commands
