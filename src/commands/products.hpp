#pragma once
// Product codes: unique among active products, handed out from 100 upwards.
#include <cstdint>
#include <optional>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

// The highest code among active products plus one, at least 100; the error is SQLite's text.
Result<int64_t> next_product_code(const db::Connection& conn);

// Whether an active product other than `product_id` (none: any product) has this code.
Result<bool> product_code_taken(const db::Connection& conn, int64_t code, std::optional<int64_t> product_id);

}  // namespace tallyhub::commands
