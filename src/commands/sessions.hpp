#pragma once
// Opening play bills, the board and the lookup of one bill.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "billing/bill.hpp"
#include "commands/json.hpp"
#include "core/result.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {

struct StartInput {
  int64_t station_id = 0;
  int64_t mode_id = 0;
  std::string limit_kind;
  std::optional<int64_t> limit_value;
  std::optional<int64_t> customer_id;
  std::string note;
};

// An open bill the board could not compute (its figures outgrow the bounds, as one written before
// them or restored from a file may): the station shows it on its card alone.
struct BoardSessionError {
  int64_t session_id = 0;
  std::string message;  // names the bill and its station and says what to do
};

struct BoardStation {
  int64_t id = 0;
  int64_t number = 0;
  std::string name;
  int64_t station_type_id = 0;
  std::string type_name;
  std::string icon;
  int64_t rental_daily_price = 0;
  std::optional<billing::Bill> session;
  std::optional<BoardSessionError> session_error;  // then `session` is null
};

template <class Out>
void describe(Out& out, const BoardSessionError& e) {
  out("sessionId", e.session_id);
  out("message", e.message);
}

struct Board {
  std::vector<BoardStation> stations;
  db::WideInt today_total;  // a day's bills add up without bound
  int64_t today_count = 0;
  int64_t now = 0;
};

template <class Out>
void describe(Out& out, const BoardStation& s) {
  out("id", s.id);
  out("number", s.number);
  out("name", s.name);
  out("stationTypeId", s.station_type_id);
  out("typeName", s.type_name);
  out("icon", s.icon);
  out("rentalDailyPrice", s.rental_daily_price);
  out("session", s.session);
  out("sessionError", s.session_error);
}

template <class Out>
void describe(Out& out, const Board& b) {
  out("stations", b.stations);
  out("todayTotal", b.today_total);
  out("todayCount", b.today_count);
  out("now", b.now);
}

// Opens a running play bill with its first, open segment; answers the new bill's id.
Result<int64_t> start_session(const db::Database& database, const StartInput& input);
// Every active station in board order with its open bill computed at one instant; a bill whose
// figures cannot be computed fails its own station only.
Result<Board> get_board(const db::Database& database, int64_t day_start);
// One bill, open or closed, computed now.
Result<billing::Bill> get_session(const db::Database& database, int64_t session_id);

}  // namespace tallyhub::commands
