#pragma once
// What a file must hold before it may become the live data: every value of every table in the
// form and within the bounds the commands store it, read as the program's readers read it, and
// the money of every settled bill adding up. A file that fails is refused with a sentence that
// says what is wrong; nothing here writes to the file.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

// A file the engine cannot read through.
inline constexpr std::string_view kBackupDamaged = "فایل نسخه پشتیبان آسیب دیده است و بازیابی نمی\u200cشود";
// The refusals that name no single value (kept as they were worded before the other checks).
inline constexpr std::string_view kStoredTimesOutOfRange =
    "در نسخه پشتیبان زمان\u200cهایی پیش از سال 1970 یا پس از سال 9999 ثبت شده است و بازیابی نمی\u200cشود";
inline constexpr std::string_view kStoredAmountsOutOfRange =
    "در نسخه پشتیبان مبلغ\u200cهایی بیرون از حد مجاز ثبت شده است و بازیابی نمی\u200cشود";

// How the program reads and writes one stored column.
enum class StoredKind {
  id,        // the id of a row: an integer from 1
  flag,      // 0 or 1
  moment,    // a stored moment: kMinStoredTime … kMaxStoredTime
  amount,    // an amount, price, cost, quantity or stock level: ±kMaxAmount
  code,      // a customer's or a product's code: 1 … kMaxCode
  position,  // a sort position, which the program counts up one by one: ±kMaxAmount
  count,     // a count the commands take unbounded above (hours, station numbers): 0 … 2^63 − 1
  year,      // any integer
  minute,    // a minute of the day: 0 … 1439
  seconds,   // a length of play: 0 … kMaxStoredTime
  days,      // rental days: 1 … kMaxAmount
  month,     // 1 … 12
  day,       // 1 … 31
  percent,   // 0 … 100
  name,      // a one-line text under the name rules
  note,      // a free text under the note rules
  word,      // one of a few fixed words (the schema's checks name them)
  setting,   // a settings value: the venue name a name, the backup folder a path, others no zero byte
  logged,    // a text the program writes itself (a path, a message): no zero byte, bounded
};

struct StoredColumn {
  std::string_view table;
  std::string_view column;
  StoredKind kind;
};

// Every column of the current schema with its kind.
std::span<const StoredColumn> stored_columns();

// Checks every value of every table, then what the commands keep true together: the wallet
// balances and the stock against their ledgers, the segments and state of each bill, the stored
// figures of the settled bills, a ledger row for every wallet payment, the game settings, and
// every open bill computed to the last stored moment within the bounds. The connection reads a
// file whose schema is already known to be the program's own.
Result<void> check_stored_values(const db::Connection& conn);

}  // namespace tallyhub::commands
