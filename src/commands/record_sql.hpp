#pragma once
// The record commands' use of the data layer's SQL helper kit, and their code numbering rule.
#include <cstdint>
#include <limits>
#include <optional>

#include "database/database.hpp"
#include "database/query.hpp"

namespace tallyhub::commands {

using db::execute;
using db::for_each_row;
using db::query_int;
using db::query_row;
using db::query_rows;
using db::require_row;

// Automatic codes follow the highest one and start at 100. At the top of the range the
// highest code itself comes back, which the duplicate check then refuses.
inline int64_t next_code_after(std::optional<int64_t> highest) {
  const int64_t top = highest.value_or(99);
  if (top == std::numeric_limits<int64_t>::max()) return top;
  return top + 1 < 100 ? 100 : top + 1;
}

}  // namespace tallyhub::commands
