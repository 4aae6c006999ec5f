/*
 * Lists a customer's wallet transactions and charges the wallet. A charge checks its input first,
 * then in one transaction confirms the customer, checks the balance change, writes one or two
 * ledger rows, reads the new balance and commits. Nothing here updates a stored balance: money
 * enters only as rows of wallet_transactions. The command lambdas read the arguments and pass the
 * results on as replies.
 */
#include "commands/wallet.hpp"

#include "commands/modules.hpp"
#include "commands/text.hpp"
#include "core/clock.hpp"
#include "database/query.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kChargeFailed = "شارژ کیف پول ناموفق بود";
constexpr std::string_view kListFailed = "خواندن گردش کیف پول ناموفق بود";

// For results that are tested by hand: puts the operation's message in front of SQLite's text,
// which a plain TH_TRY would hand on without it.
Err failed(std::string_view context, const std::string& error) { return Err{db::error_with_context(context, error)}; }

// An empty method is stored as NULL. The session_id column is not listed, so it takes the table's
// default; rows written here belong to no bill.
Result<void> insert_ledger_row(const db::Connection& conn, int64_t customer_id, int64_t amount, std::string_view kind,
                               std::optional<std::string> method, const std::string& note, int64_t now) {
  TH_TRY(db::Statement st, conn.prepare("INSERT INTO wallet_transactions (customer_id, amount, kind, method, note, "
                                        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
  st.bind_all(customer_id, amount, kind, method, note, now);
  return st.run();
}

}  // namespace

// A removed customer counts as missing. EXISTS gives one row holding 0 or 1, so "no such customer"
// is a false value, while an error means that the query itself failed.
Result<bool> customer_exists(const db::Connection& conn, int64_t customer_id) {
  TH_TRY(db::Statement st, conn.prepare("SELECT EXISTS(SELECT 1 FROM customers WHERE id=?1 AND active=1)"));
  st.bind(1, customer_id);
  TH_TRY(bool row, st.step());
  return row && st.int64(0) != 0;
}

// Newest first, and at most the latest 500. A charge and its gift are written with the same
// created_at, so the id decides their order. An unknown customer gives an empty list, not an
// error.
Result<std::vector<WalletTransaction>> list_wallet_transactions(const db::Database& database, int64_t customer_id) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  // Through the checked row reader: a damaged amount fails the list instead of showing as 0.
  return db::query_rows(
      conn, kListFailed,
      "SELECT id, amount, kind, method, session_id, note, created_at FROM wallet_transactions "
      "WHERE customer_id=?1 ORDER BY created_at DESC, id DESC LIMIT 500",
      [](const db::Row& r) {
        // Read by position, in the order of the SELECT list. method and session_id may be NULL and
        // so use the optional readers.
        return WalletTransaction{r.int64(0),          r.int64(1), r.text(2), r.optional_text(3),
                                 r.optional_int64(4), r.text(5),  r.int64(6)};
      },
      customer_id);
}

// Returns the balance after the charge. An amount of 100000 with a gift of 20000 writes two rows
// and raises the balance by 120000; if either row fails, neither is committed.
Result<int64_t> charge_customer_wallet(const db::Database& database, int64_t customer_id, int64_t amount,
                                       int64_t gift_amount, const std::string& method, const std::string& note) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  TH_CHECK(db::require_non_negative(amount, "مبلغ شارژ"));
  TH_CHECK(db::require_non_negative(gift_amount, "شارژ هدیه"));
  if (amount == 0 && gift_amount == 0) return Err{"مبلغ شارژ را وارد کنید"};
  // Only paid money needs a method. A gift alone passes with whatever method was sent, since its
  // row does not store one.
  if (amount > 0 && method != "cash" && method != "card") return Err{"روش پرداخت را انتخاب کنید"};

  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kChargeFailed)));
  // Kept as a result rather than unwrapped at once, so that a failed query and a missing customer
  // get different messages.
  auto exists = customer_exists(conn, customer_id);
  if (!exists) return failed(kChargeFailed, exists.error());
  if (!*exists) return Err{"مشتری پیدا نشد"};

  // A balance past the bound restore enforces would make a file no backup could bring back.
  TH_CHECK(check_balance_change(conn, customer_id, amount + gift_amount));

  // Taken once so that both rows of a charge carry the same time.
  const int64_t now = now_unix_seconds();
  // A note that breaks the text rules ends the charge here, before either row is written.
  TH_TRY(const std::string trimmed_note, note_text(note, "یادداشت"));
  if (amount > 0) {
    auto r = insert_ledger_row(conn, customer_id, amount, "charge", method, trimmed_note, now);
    if (!r) return failed(kChargeFailed, r.error());
  }
  // The gift gets a row of its own kind with no method, which keeps given money apart from paid
  // money in the ledger.
  if (gift_amount > 0) {
    auto r = insert_ledger_row(conn, customer_id, gift_amount, "gift", std::nullopt, trimmed_note, now);
    if (!r) return failed(kChargeFailed, r.error());
  }
  // Read inside the transaction so the new rows count; an overflowing sum fails the charge.
  TH_TRY(const int64_t balance, wallet_balance(conn, customer_id));
  // The balance is returned only once the commit has succeeded, so a caller does not see a sum
  // that was not saved.
  TH_CHECK(tx.commit());
  return balance;
}

// Both handlers read their arguments before asking for the database.
void register_wallet_commands(Registry& r) {
  r.add("list_wallet_transactions", [](const Call& c) -> Result<Reply> {
    const int64_t customer_id = c.args().integer("customerId");
    TH_TRY(const db::Database database, c.database());
    return to_reply(list_wallet_transactions(database, customer_id));
  });
  r.add("charge_wallet", [](const Call& c) -> Result<Reply> {
    const Args& a = c.args();
    const int64_t customer_id = a.integer("customerId");
    const int64_t amount = a.amount("amount");
    const int64_t gift_amount = a.amount("giftAmount");
    const std::string method = a.text("method");
    const std::string note = a.text("note");
    TH_TRY(const db::Database database, c.database());
    return to_reply(charge_customer_wallet(database, customer_id, amount, gift_amount, method, note));
  });
}

}  // namespace tallyhub::commands
