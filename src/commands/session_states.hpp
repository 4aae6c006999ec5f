#pragma once
// Moving an open bill between its states. Play time is a list of segments; these steps close
// the open one at an instant, and stop a bill, inside the caller's transaction.
#include <cstdint>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

// Ends every open segment of the bill at `at`, or at its own start when that is later (a
// segment never gets a negative length). Failure "بستن زمان بازی ناموفق بود: …".
Result<void> close_open_segments(const db::Connection& conn, int64_t session_id, int64_t at);

// Stops a running or paused bill at `now`: its open segment ends and `stopped_at` = now.
// Failure of the update "پایان بازی ناموفق بود: …". The caller skips a bill already stopped,
// which keeps its first stop time.
Result<void> stop_bill(const db::Connection& conn, int64_t session_id, int64_t now);

}  // namespace tallyhub::commands
