/*
 * Keeps the customer levels and finds the one that a customer's played time has reached.
 * find_customer_level asks the database for a single customer, while LevelTable loads the levels
 * once and answers repeatedly from memory; both count whole hours and prefer the highest
 * threshold, then the larger discount, so a change to one rule belongs in both. Saving replaces
 * the entire list in one transaction.
 */
#include "commands/customer_levels.hpp"

#include "commands/modules.hpp"
#include "commands/text.hpp"
#include "database/query.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kSaveFailed = "ذخیره سطح‌ها ناموفق بود";

Err failed(std::string_view context, const std::string& error) { return Err{db::error_with_context(context, error)}; }

// Both ends of the percent range, 0 and 100, are allowed. Ids are not checked, because saving does
// not use them.
Result<void> validate_level(const CustomerLevel& level) {
  TH_CHECK(required_text(level.name, "نام سطح"));
  TH_CHECK(db::require_non_negative(level.min_hours, "ساعت بازی سطح"));
  // Compared as unsigned, so a negative percent is out of range too.
  if (static_cast<uint64_t>(level.discount_percent) > 100) return Err{"درصد تخفیف باید بین 0 تا 100 باشد"};
  return ok();
}

// Deletes every level and inserts the given ones without their ids, so an id held from before a
// save need not name the same level afterwards. An empty list leaves no levels. It must run inside
// the caller's transaction, or a failing insert would leave the old levels gone.
Result<void> replace_levels(const db::Connection& conn, const std::vector<CustomerLevel>& levels) {
  TH_CHECK(conn.exec("DELETE FROM customer_levels"));
  TH_TRY(db::Statement st,
         conn.prepare("INSERT INTO customer_levels (name, min_hours, discount_percent) VALUES (?1, ?2, ?3)"));
  for (const auto& level : levels) {
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    st.reset();
    st.bind_all(trim_unicode(level.name), level.min_hours, level.discount_percent);
    TH_CHECK(st.run());
  }
  return ok();
}

}  // namespace

// The integer division drops part hours: 7199 seconds count as 1 hour and miss a level of 2, which
// 7200 reach. The result is empty when no level is reached, and an error only when the read fails.
Result<std::optional<ReachedLevel>> find_customer_level(const db::Connection& conn, int64_t played_seconds) {
  constexpr std::string_view kReadFailed = "خواندن سطح مشتری ناموفق بود";
  // No level asks for fewer than 0 hours, so negative seconds reach none.
  if (played_seconds < 0) return std::optional<ReachedLevel>{};
  // min_hours × 3600 ≤ seconds, written as a division so large hour counts cannot overflow.
  return db::query_row(
      conn, kReadFailed,
      "SELECT name, discount_percent FROM customer_levels WHERE min_hours <= ?1 / 3600 "
      "ORDER BY min_hours DESC, discount_percent DESC LIMIT 1",
      [](const db::Row& r) {
        return ReachedLevel{r.text(0), r.int64(1)};
      },
      played_seconds);
}

// Sorted best first, which reached() relies on; id settles the order of levels equal in both hours
// and discount.
Result<LevelTable> LevelTable::load(const db::Connection& conn) {
  LevelTable table;
  TH_TRY(table.best_first_, db::query_rows(conn, "خواندن سطح مشتری ناموفق بود",
                                           "SELECT id, name, min_hours, discount_percent FROM customer_levels "
                                           "ORDER BY min_hours DESC, discount_percent DESC, id",
                                           [](const db::Row& r) {
                                             return CustomerLevel{r.int64(0), r.text(1), r.int64(2), r.int64(3)};
                                           }));
  return table;
}

std::optional<ReachedLevel> LevelTable::reached(int64_t played_seconds) const {
  if (played_seconds < 0) return std::nullopt;
  // The first level that fits is the answer. With thresholds 50, 20 and 0, 30 hours skip 50 and
  // stop at 20.
  for (const CustomerLevel& level : best_first_)
    if (level.min_hours <= played_seconds / 3600) return ReachedLevel{level.name, level.discount_percent};
  return std::nullopt;
}

Result<std::vector<CustomerLevel>> list_customer_levels(const db::Database& database) {
  constexpr std::string_view kListFailed = "خواندن سطح‌های مشتری ناموفق بود";
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  return db::query_rows(conn, kListFailed,
                        "SELECT id, name, min_hours, discount_percent FROM customer_levels ORDER BY min_hours, id",
                        [](const db::Row& r) {
                          return CustomerLevel{r.int64(0), r.text(1), r.int64(2), r.int64(3)};
                        });
}

Result<void> save_customer_levels(const db::Database& database, const std::vector<CustomerLevel>& levels) {
  // The whole list is checked before the database is opened, so one bad level changes nothing.
  for (const auto& level : levels) TH_CHECK(validate_level(level));
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kSaveFailed)));
  auto r = replace_levels(conn, levels);
  // Returns without committing, so the deletion is not kept either.
  if (!r) return failed(kSaveFailed, r.error());
  return tx.commit();
}

void register_customer_level_commands(Registry& r) {
  r.add("list_customer_levels", [](const Call& c) -> Result<Reply> {
    TH_TRY(const db::Database database, c.database());
    return to_reply(list_customer_levels(database));
  });
  r.add("save_customer_levels", [](const Call& c) -> Result<Reply> {
    std::vector<CustomerLevel> levels;
    for (const Record& rec :
         c.args().record_list("levels", "CustomerLevel", {"id", "name", "minHours", "discountPercent"})) {
      // The id may be left out, as it is for a level not saved yet.
      levels.push_back(
          {rec.optional_integer("id"), rec.text("name"), rec.integer("minHours"), rec.integer("discountPercent")});
    }
    TH_TRY(const db::Database database, c.database());
    return to_reply(save_customer_levels(database, levels));
  });
}

}  // namespace tallyhub::commands
