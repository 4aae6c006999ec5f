/*
 * Checks that an optional id names an existing row, with one shared helper that runs an EXISTS
 * query and turns its answer into success, a not-found sentence or a database error.
 */
#include "commands/references.hpp"

#include <string>

#include "database/database.hpp"

namespace tallyhub::commands {
namespace {

// Check and later write are separate statements, so the answer holds until the write only within
// one transaction.
Result<void> require_row(const db::Connection& conn, std::string_view sql, std::optional<int64_t> id,
                         std::string_view context, std::string_view not_found) {
  if (!id) return ok();
  auto st = conn.prepare(sql);
  if (!st) return Err{db::error_with_context(context, st.error())};
  st->bind(1, *id);
  auto row = st->step();
  if (!row) return Err{db::error_with_context(context, row.error())};
  // EXISTS answers with a row either way, so the 0 in it marks an unknown id.
  if (!*row || st->int64(0) == 0) return Err{std::string(not_found)};
  return ok();
}

}  // namespace

Result<void> require_customer_row(const db::Connection& conn, std::optional<int64_t> id, std::string_view context) {
  return require_row(conn, "SELECT EXISTS(SELECT 1 FROM customers WHERE id = ?1 AND active = 1)", id, context,
                     kCustomerNotFound);
}

Result<void> require_category_row(const db::Connection& conn, std::optional<int64_t> id, std::string_view context) {
  return require_row(conn, "SELECT EXISTS(SELECT 1 FROM product_categories WHERE id = ?1)", id, context,
                     kCategoryNotFound);
}

}  // namespace tallyhub::commands
