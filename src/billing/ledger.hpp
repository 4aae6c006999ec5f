#pragma once
// The customer wallet's ledger: a signed list of rows whose sum is the balance; a negative
// balance is what the customer owes.
#include <cstdint>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::billing {

// Σ amount of the customer's ledger rows, 0 without rows; does not look at the customer. Runs
// on the caller's connection (and inside its transaction). Failure: "خواندن کیف پول ناموفق بود: …".
Result<int64_t> wallet_balance(const db::Connection& conn, int64_t customer_id);

}  // namespace tallyhub::billing
