#pragma once
// The stock ledger: every change of a product's stock is one stock_movements row, written in
// the same transaction as the change of products.stock, so the stock is the sum of its movements.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

// A stock level, and a movement's change of it, keep within kMaxAmount either side of zero.
inline constexpr std::string_view kStockOutOfRange = "موجودی کالا از حد مجاز بیرون می\u200cرود";

struct StockMovement {
  int64_t product_id = 0;
  int64_t quantity = 0;               // signed change of the stock, never 0
  int64_t unit_cost = 0;              // toman
  std::string kind;                   // purchase, sale, return or adjust
  std::optional<int64_t> session_id;  // the bill of a sale or return
  std::string note;
  int64_t created_at = 0;
};

// Inserts one ledger row; the caller changes products.stock in the same transaction.
// The error is SQLite's text.
Result<void> record_stock_movement(const db::Connection& conn, const StockMovement& movement);

}  // namespace tallyhub::commands
