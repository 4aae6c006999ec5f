#pragma once
// Money received against a bill. `record_payment` is the one writer of `payments` rows and of
// the wallet ledger's `payment` rows; it runs inside the caller's transaction so a wallet
// payment and its ledger row are written together or not at all.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/args.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

// One payment; `method` is compared exactly ("cash", "card" or "wallet").
struct PaymentInput {
  std::string method;
  int64_t amount = 0;
};

// The keys of a PaymentInput record, in declaration order.
inline const std::vector<std::string> kPaymentInputFields = {"method", "amount"};
inline constexpr const char* kPaymentInputType = "PaymentInput";

// Reads one PaymentInput record (both keys required); throws ArgumentError like every reader.
PaymentInput read_payment_input(const Record& r);

// Records one payment on the bill at `now`; an amount below 1 records nothing and succeeds.
// A wallet payment needs the bill's customer and takes the amount off the wallet, whatever
// the balance. Does not look at the bill's status.
Result<void> record_payment(const db::Connection& conn, int64_t session_id, std::optional<int64_t> customer_id,
                            const PaymentInput& payment, int64_t now);

}  // namespace tallyhub::commands
