#pragma once
// The venue's expenses: the record exchanged with the page and the period read that the
// finance rows share.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/json.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

struct Expense {
  std::optional<int64_t> id;
  std::string title;
  std::string category;
  int64_t amount = 0;
  int64_t spent_at = 0;
  std::string note;
  std::optional<int64_t> series_id;
  bool remind = false;
  std::optional<int64_t> reminder_dismissed_at;
};

template <class Out>
void describe(Out& out, const Expense& e) {
  out("id", e.id);
  out("title", e.title);
  out("category", e.category);
  out("amount", e.amount);
  out("spentAt", e.spent_at);
  out("note", e.note);
  out("seriesId", e.series_id);
  out("remind", e.remind);
  out("reminderDismissedAt", e.reminder_dismissed_at);
}

// Expenses with spent_at in [from, to), newest first (date, then id, descending).
Result<std::vector<Expense>> load_expenses(const db::Connection& conn, int64_t from, int64_t to);

}  // namespace tallyhub::commands
