#pragma once
// Customer wallets: a signed ledger whose sum is the balance; a negative balance is what the
// customer owes. The queries run on the caller's connection (and inside its transaction).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "billing/ledger.hpp"
#include "commands/json.hpp"
#include "core/result.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {

struct WalletTransaction {
  int64_t id = 0;
  int64_t amount = 0;
  std::string kind;
  std::optional<std::string> method;
  std::optional<int64_t> session_id;
  std::string note;
  int64_t created_at = 0;
};
template <class Out>
void describe(Out& out, const WalletTransaction& t) {
  out("id", t.id);
  out("amount", t.amount);
  out("kind", t.kind);
  out("method", t.method);
  out("sessionId", t.session_id);
  out("note", t.note);
  out("createdAt", t.created_at);
}

using billing::check_balance_change;
using billing::wallet_balance;
// Whether an active customer has the id; the error is the database's own text.
Result<bool> customer_exists(const db::Connection& conn, int64_t customer_id);

// The newest 500 ledger rows of a customer, newest first.
Result<std::vector<WalletTransaction>> list_wallet_transactions(const db::Database& database, int64_t customer_id);
// Adds a charge and/or a gift and answers the balance after them.
Result<int64_t> charge_customer_wallet(const db::Database& database, int64_t customer_id, int64_t amount,
                                       int64_t gift_amount, const std::string& method, const std::string& note);

}  // namespace tallyhub::commands
