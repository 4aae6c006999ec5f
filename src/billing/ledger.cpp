#include "billing/ledger.hpp"

#include "database/query.hpp"

namespace tallyhub::billing {

Result<int64_t> wallet_balance(const db::Connection& conn, int64_t customer_id) {
  // SQLite's SUM refuses an integer overflow ("integer overflow") rather than wrapping.
  TH_TRY(const std::optional<int64_t> sum,
         db::with_context(
             db::query_int(conn, "SELECT COALESCE(SUM(amount), 0) FROM wallet_transactions WHERE customer_id=?1",
                           customer_id),
             "خواندن کیف پول ناموفق بود"));
  return sum.value_or(0);
}

}  // namespace tallyhub::billing
