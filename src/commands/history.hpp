#pragma once
// The closed bills of a period as flat rows with the stored settlement figures; the customers
// page and the reports page list bills with it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/json.hpp"
#include "core/result.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {

struct SessionHistoryRow {
  int64_t id = 0;
  std::string kind;
  std::optional<int64_t> station_id;
  std::string station_names;
  std::string mode_names;
  std::optional<int64_t> customer_id;
  std::optional<std::string> customer_name;
  std::string status;
  int64_t started_at = 0;
  std::optional<int64_t> stopped_at;
  std::optional<int64_t> settled_at;
  int64_t play_seconds = 0;
  int64_t play_amount = 0;
  int64_t products_amount = 0;
  int64_t services_amount = 0;
  int64_t rental_amount = 0;
  int64_t discount_amount = 0;
  int64_t rounding_amount = 0;
  int64_t total_amount = 0;
  int64_t debt_amount = 0;
  int64_t paid_cash = 0;
  int64_t paid_card = 0;
  int64_t paid_wallet = 0;
  std::string note;
};
template <class Out>
void describe(Out& out, const SessionHistoryRow& r) {
  out("id", r.id);
  out("kind", r.kind);
  out("stationId", r.station_id);
  out("stationNames", r.station_names);
  out("modeNames", r.mode_names);
  out("customerId", r.customer_id);
  out("customerName", r.customer_name);
  out("status", r.status);
  out("startedAt", r.started_at);
  out("stoppedAt", r.stopped_at);
  out("settledAt", r.settled_at);
  out("playSeconds", r.play_seconds);
  out("playAmount", r.play_amount);
  out("productsAmount", r.products_amount);
  out("servicesAmount", r.services_amount);
  out("rentalAmount", r.rental_amount);
  out("discountAmount", r.discount_amount);
  out("roundingAmount", r.rounding_amount);
  out("totalAmount", r.total_amount);
  out("debtAmount", r.debt_amount);
  out("paidCash", r.paid_cash);
  out("paidCard", r.paid_card);
  out("paidWallet", r.paid_wallet);
  out("note", r.note);
}

// Settled and cancelled bills opened in [from, to), newest first, at most 2 000; a station
// filter also finds bills that were moved onto or away from the station.
Result<std::vector<SessionHistoryRow>> list_session_history(const db::Database& database, int64_t from, int64_t to,
                                                            std::optional<int64_t> customer_id,
                                                            std::optional<int64_t> station_id);

}  // namespace tallyhub::commands
