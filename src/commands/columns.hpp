#pragma once
// Reading result rows safely. SQLite keeps whatever a writer put into a column and turns an
// integer product that overflows into a real number; reading such a value as an integer would
// silently give a wrong figure, so each row's storage classes are checked before it is mapped.
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/database.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

// One letter per column, in order: 'i' integer, 'n' integer or null, 't' text, 's' text or null.
Result<void> expect_columns(const db::Statement& st, std::string_view kinds);

// Prepares `sql`, binds `params` as ?1, ?2 …, checks every row against `kinds` and hands it to
// `map`; the first failure, joined to `context`, ends the read.
template <class Map, class... Ts>
Result<void> for_each_row(const db::Connection& conn, std::string_view sql, std::string_view context,
                          std::string_view kinds, Map&& map, const Ts&... params) {
  auto st = conn.prepare(sql);
  if (!st) return Err{db::error_with_context(context, st.error())};
  if constexpr (sizeof...(Ts) > 0) st->bind_all(params...);
  for (;;) {
    auto row = st->step();
    if (!row) return Err{db::error_with_context(context, row.error())};
    if (!*row) return ok();
    if (auto checked = expect_columns(*st, kinds); !checked)
      return Err{db::error_with_context(context, checked.error())};
    map(*st);
  }
}

}  // namespace tallyhub::commands
