/*
 * Loads a bill's stored rows and computes the bill from them for a given second, on the caller's
 * connection throughout.
 */
#include "commands/bills.hpp"

#include "commands/game_settings.hpp"

namespace tallyhub::commands {

Result<billing::BillRows> load_bill(const db::Connection& conn, int64_t session_id) {
  TH_TRY(billing::BillRows rows, billing::load_bill_rows(conn, session_id));
  // Other bills keep rental_grace_minutes as load_bill_rows left it, without a settings read that
  // could fail.
  if (billing::needs_rental_grace(rows.session)) {
    TH_TRY(const GameSettings settings, load_game_settings(conn));
    rows.rental_grace_minutes = settings.rental_grace_minutes;
  }
  return rows;
}

Result<billing::Bill> compute_bill(const db::Connection& conn, int64_t session_id, int64_t now) {
  TH_TRY(const billing::BillRows rows, load_bill(conn, session_id));
  return billing::compute_bill(rows, now);
}

}  // namespace tallyhub::commands
