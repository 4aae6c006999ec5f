#pragma once
// Small statement helpers for the record commands: one statement with ?N parameters, one
// integer read back, and the step sentence put in front of a store failure.
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "database/database.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

// Runs one statement with the values bound as ?1, ?2, …; the error is SQLite's text.
template <class... Ts>
Result<void> execute(const db::Connection& conn, std::string_view sql, const Ts&... values) {
  TH_TRY(db::Statement st, conn.prepare(sql));
  st.bind_all(values...);
  return st.run();
}

// The first column of the first row; none when there is no row or the value is NULL.
template <class... Ts>
Result<std::optional<int64_t>> query_int(const db::Connection& conn, std::string_view sql, const Ts&... values) {
  TH_TRY(db::Statement st, conn.prepare(sql));
  st.bind_all(values...);
  TH_TRY(bool row, st.step());
  if (!row) return std::optional<int64_t>{};
  return st.optional_int64(0);
}

// Every row of a query, each mapped by `map(const db::Statement&)`; a failure is "context: error".
template <class Map, class... Ts>
auto query_rows(const db::Connection& conn, std::string_view context, std::string_view sql, Map map,
                const Ts&... values) -> Result<std::vector<decltype(map(std::declval<const db::Statement&>()))>> {
  using Row = decltype(map(std::declval<const db::Statement&>()));
  TH_TRY(db::Statement st, db::with_context(conn.prepare(sql), context));
  st.bind_all(values...);
  std::vector<Row> rows;
  while (true) {
    TH_TRY(bool row, db::with_context(st.step(), context));
    if (!row) return rows;
    rows.push_back(map(st));
  }
}

// Automatic codes follow the highest one and start at 100. At the top of the range the
// highest code itself comes back, which the duplicate check then refuses.
inline int64_t next_code_after(std::optional<int64_t> highest) {
  const int64_t top = highest.value_or(99);
  if (top == std::numeric_limits<int64_t>::max()) return top;
  return top + 1 < 100 ? 100 : top + 1;
}

}  // namespace tallyhub::commands
