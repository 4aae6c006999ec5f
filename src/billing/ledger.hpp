#pragma once
// The customer wallet's ledger: a signed list of rows whose sum is the balance; a negative
// balance is what the customer owes.
#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::billing {

// Σ amount of the customer's ledger rows, 0 without rows; does not look at the customer. Runs
// on the caller's connection (and inside its transaction). Failure: "خواندن کیف پول ناموفق بود: …".
Result<int64_t> wallet_balance(const db::Connection& conn, int64_t customer_id);

inline constexpr std::string_view kBalanceTooLarge = "موجودی کیف پول از حد مجاز بیشتر می\u200cشود";
inline constexpr std::string_view kDebtTooLarge = "بدهی مشتری از حد مجاز بیشتر می\u200cشود";

// Refuses a ledger change that would take the balance further past kMaxAmount (kBalanceTooLarge
// above it, kDebtTooLarge below its negative). A change toward zero always passes.
Result<void> check_balance_change(const db::Connection& conn, int64_t customer_id, int64_t change);

}  // namespace tallyhub::billing
