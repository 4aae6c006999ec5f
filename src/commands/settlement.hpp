#pragma once
// Settlement closes a bill for good: the bill is computed at one instant, the discount and the
// use of a rental deposit are checked, the payments recorded, and the total must be covered
// exactly by what was paid or by a debt on the customer's wallet. Everything in the caller's
// transaction, so a refused settlement leaves the bill as it was.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "billing/bill.hpp"
#include "commands/args.hpp"
#include "commands/json.hpp"
#include "commands/session_payments.hpp"
#include "core/result.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {

struct SettleInput {
  std::vector<PaymentInput> payments;
  int64_t discount_amount = 0;
  bool apply_rounding = false;
  bool leave_debt = false;
  int64_t deposit_applied = 0;
  bool waive_overtime = false;
};

inline const std::vector<std::string> kSettleInputFields = {"payments",  "discountAmount", "applyRounding",
                                                            "leaveDebt", "depositApplied", "waiveOvertime"};
inline constexpr const char* kSettleInputType = "SettleInput";

// Reads a SettleInput record held by the argument `arg_key`; throws ArgumentError like every reader.
SettleInput read_settle_input(const json& value, const std::string& arg_key);

struct SettlementQuote {
  billing::Bill session;
  std::optional<std::string> level_name;
  int64_t level_discount_percent = 0;
  std::optional<int64_t> birth_month;
  int64_t birthday_discount_percent = 0;
  int64_t rounding_step = 0;
  std::string rounding_mode;
};
template <class Out>
void describe(Out& out, const SettlementQuote& q) {
  out("session", q.session);
  out("levelName", q.level_name);
  out("levelDiscountPercent", q.level_discount_percent);
  out("birthMonth", q.birth_month);
  out("birthdayDiscountPercent", q.birthday_discount_percent);
  out("roundingStep", q.rounding_step);
  out("roundingMode", q.rounding_mode);
}

// Σ amount of the bill's payments, 0 without any; the error is the database's text.
Result<int64_t> bill_paid_total(const db::Connection& conn, int64_t session_id);

// Settles an open bill at `now` inside the caller's transaction (the caller rolls back on failure).
Result<void> settle_bill(const db::Connection& conn, int64_t session_id, const SettleInput& input, int64_t now);

// The bill as computed now with what the settlement dialog needs to suggest a discount; reads only.
Result<SettlementQuote> quote_settlement(const db::Database& database, int64_t session_id);
// One transaction around settle_bill.
Result<void> settle_session(const db::Database& database, int64_t session_id, const SettleInput& input);

}  // namespace tallyhub::commands
