#include "database/indexes.hpp"

#include <array>

#include "database/database.hpp"

namespace tallyhub::db {
namespace {

constexpr std::array kIndexes = {
    // Closed bills by the period they started in (history, newest first).
    ProgramIndex{"sessions_started_idx", "sessions",
                 "CREATE INDEX IF NOT EXISTS sessions_started_idx ON sessions (started_at)"},
    // A station's bills in a period (history's station filter).
    ProgramIndex{"sessions_station_started_idx", "sessions",
                 "CREATE INDEX IF NOT EXISTS sessions_station_started_idx ON sessions (station_id, started_at)"},
    // A customer's bills by state and period, with the played seconds the customer list sums.
    ProgramIndex{"sessions_customer_totals_idx", "sessions",
                 "CREATE INDEX IF NOT EXISTS sessions_customer_totals_idx "
                 "ON sessions (customer_id, status, started_at, play_seconds)"},
    // Segments that overlap a period: those ending after its start, and the open ones (NULL).
    ProgramIndex{"session_segments_ended_idx", "session_segments",
                 "CREATE INDEX IF NOT EXISTS session_segments_ended_idx ON session_segments (ended_at)"},
    // Sold units and profit of a product without reading the table.
    ProgramIndex{"session_items_product_idx", "session_items",
                 "CREATE INDEX IF NOT EXISTS session_items_product_idx "
                 "ON session_items (product_id, kind, session_id, quantity, unit_price, unit_cost)"},
    // Every customer's balance from the index alone.
    ProgramIndex{
        "wallet_transactions_balance_idx", "wallet_transactions",
        "CREATE INDEX IF NOT EXISTS wallet_transactions_balance_idx ON wallet_transactions (customer_id, amount)"},
};

}  // namespace

std::span<const ProgramIndex> program_indexes() { return kIndexes; }

Result<void> create_program_indexes(const Connection& conn) {
  for (const ProgramIndex& index : kIndexes) {
    auto r = conn.exec(index.sql);
    if (!r) return Err{error_with_context("ساخت نمایه\u200cهای پایگاه داده ناموفق بود", r.error())};
  }
  return ok();
}

}  // namespace tallyhub::db
