/*
 * Derives a wallet's balance from its ledger rows on each call, and tests a planned change against
 * that fresh sum without writing it.
 */
#include "billing/ledger.hpp"

#include "billing/money.hpp"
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

// The row is the caller's to write, so check and insert belong in one transaction.
Result<void> check_balance_change(const db::Connection& conn, int64_t customer_id, int64_t change) {
  TH_TRY(const int64_t before, wallet_balance(conn, customer_id));
  // Wide, so the sum cannot wrap before the bounds are tested.
  const __int128 after = static_cast<__int128>(before) + change;
  if (change > 0 && after > kMaxAmount) return Err{std::string(kBalanceTooLarge)};
  if (change < 0 && after < -kMaxAmount) return Err{std::string(kDebtTooLarge)};
  return ok();
}

}  // namespace tallyhub::billing
