#pragma once
// A bill as the commands compute it: its stored rows with the game settings it depends on,
// handed to billing's computation.
#include <cstdint>

#include "billing/bill.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

// The bill computed for `now`, on the caller's connection. Reads the game settings only for a
// rental.
Result<billing::Bill> compute_bill(const db::Connection& conn, int64_t session_id, int64_t now);

// The stored rows a bill is computed from, the rental grace filled in; a failure here is the
// reading's, not the bill's.
Result<billing::BillRows> load_bill(const db::Connection& conn, int64_t session_id);

}  // namespace tallyhub::commands
