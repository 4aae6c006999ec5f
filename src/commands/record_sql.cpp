/*
 * Bounds typed record codes and picks the next automatic one from whatever codes the caller's
 * SELECT yields.
 */
#include "commands/record_sql.hpp"

#include <string>

#include "core/bounds.hpp"

namespace tallyhub::commands {

Result<void> require_code(int64_t code, std::string_view label) {
  TH_CHECK(db::require_non_negative(code, label));
  if (code > kMaxCode)
    return Err{std::string(label) + " نمی\u200cتواند بیشتر از " + std::to_string(kMaxCode) + " باشد"};
  return ok();
}

Result<int64_t> next_free_code(const db::Connection& conn, std::string_view codes_sql, std::string_view record) {
  // Spliced in as a subquery, so it must be a complete SELECT without a closing semicolon, its
  // column named code.
  const std::string codes(codes_sql);
  TH_TRY(const std::optional<int64_t> highest, query_int(conn, "SELECT MAX(code) FROM (" + codes + ")"));
  // No codes at all count as 99, which gives 100 through top + 1; a highest of 40 gets 100 from
  // the floor.
  const int64_t top = highest.value_or(99);
  if (top < 99) return 100;
  if (top < kMaxCode) return top + 1;
  // A code past the bound is not ours (an older file); the gap search below still skips it.
  TH_TRY(const std::optional<int64_t> gap,
         query_int(conn,
                   "WITH c(code) AS (" + codes +
                       ") SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM c WHERE code = 100) THEN 100 ELSE "
                       "(SELECT MIN(a.code) + 1 FROM c AS a WHERE a.code >= 100 AND a.code < ?1 "
                       "AND NOT EXISTS (SELECT 1 FROM c AS b WHERE b.code = a.code + 1)) END",
                   kMaxCode));
  // MIN over no rows is NULL, hence no value; 100, 101, 103 and the bound give 102.
  if (!gap) return Err{"برای " + std::string(record) + " کد خالی نمانده است"};
  return *gap;
}

}  // namespace tallyhub::commands
