#pragma once
// Customer codes: unique over all customers, removed ones included, handed out from 100 upwards.
#include <cstdint>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

// The code a new customer gets: the highest code of all customers plus one, at least 100.
// The error is SQLite's text.
Result<int64_t> next_customer_code(const db::Connection& conn);

}  // namespace tallyhub::commands
