#pragma once
// Take-home rentals: a station's device lent out for whole days at a daily price fixed at the
// start, optionally against a deposit that is money held, not income.
#include <cstdint>
#include <optional>
#include <string>

#include "billing/bill.hpp"
#include "core/result.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {

struct RentalInput {
  int64_t station_id = 0;
  int64_t customer_id = 0;
  int64_t days = 0;
  std::string note;
  int64_t deposit_amount = 0;
  std::optional<std::string> deposit_method;
  std::string deposit_note;
  std::optional<int64_t> daily_price;
};

// Opens a running rental bill (no segments) and answers its id.
Result<int64_t> start_rental(const db::Database& database, const RentalInput& input);

// The active station's own daily price, else its type's; none for a missing or inactive
// station. The error is the database's text.
Result<std::optional<int64_t>> station_rental_price(const db::Connection& conn, int64_t station_id);

// What a rental holds as deposit: the amount and how it was taken (none without deposit).
struct DepositTerms {
  int64_t amount = 0;
  std::optional<std::string> method;
};
DepositTerms rental_deposit_terms(const billing::BillRental& rental);

}  // namespace tallyhub::commands
