#pragma once
// The SQL helper kit: one statement with ?N parameters, one integer read back, and the one row
// reader. SQLite keeps whatever a writer put into a column and turns an integer product that
// overflows into a real number; reading such a value as an integer would silently give a wrong
// figure, so every column is read through a Row, whose accessors check the storage class, and
// the first mismatch fails the read under the step's sentence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "database/wide.hpp"

namespace tallyhub::db {

// One result row. `int64` wants an integer, `text` a text, the optional forms also take NULL;
// another storage class gives the zero value and marks the row failed.
class Row {
 public:
  explicit Row(const Statement& st) : st_(st) {}
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;

  int64_t int64(int col) const;
  std::optional<int64_t> optional_int64(int col) const;
  // A wide_sum: an integer, or the digits of one past 64 bits; NULL reads as 0.
  WideInt wide(int col) const;
  std::string text(int col) const;
  std::optional<std::string> optional_text(int col) const;
  bool is_null(int col) const { return st_.is_null(col); }
  // The first mismatch, "ستون N عدد صحیح نیست" or "ستون N متن نیست".
  const std::optional<std::string>& mismatch() const { return mismatch_; }

 private:
  bool expect(int col, int type, bool null_allowed) const;
  const Statement& st_;
  mutable std::optional<std::string> mismatch_;
};

// Runs one statement with the values bound as ?1, ?2, …; the error is SQLite's text and code.
template <class... Ts>
Result<void> execute(const Connection& conn, std::string_view sql, const Ts&... values) {
  TH_TRY(Statement st, conn.prepare(sql));
  st.bind_all(values...);
  return st.run();
}

// Prepares `sql`, binds `params` as ?1, ?2 … and hands every row to `map(const Row&)`; the first
// failure (preparing, stepping, a column's storage class) ends the read as "context: error".
template <class Map, class... Ts>
Result<void> for_each_row(const Connection& conn, std::string_view context, std::string_view sql, Map&& map,
                          const Ts&... params) {
  TH_TRY(Statement st, with_context(conn.prepare(sql), context));
  if constexpr (sizeof...(Ts) > 0) st.bind_all(params...);
  for (;;) {
    TH_TRY(const bool row, with_context(st.step(), context));
    if (!row) return ok();
    const Row r(st);
    map(r);
    if (r.mismatch()) return Err{std::string(context) + ": " + *r.mismatch()};
  }
}

// Every row of a query, each mapped by `map(const Row&)`.
template <class Map, class... Ts>
auto query_rows(const Connection& conn, std::string_view context, std::string_view sql, Map map, const Ts&... params)
    -> Result<std::vector<decltype(map(std::declval<const Row&>()))>> {
  std::vector<decltype(map(std::declval<const Row&>()))> rows;
  TH_CHECK(for_each_row(
      conn, context, sql, [&](const Row& r) { rows.push_back(map(r)); }, params...));
  return rows;
}

// The first row mapped by `map(const Row&)`, or none when there is no row.
template <class Map, class... Ts>
auto query_row(const Connection& conn, std::string_view context, std::string_view sql, Map map, const Ts&... params)
    -> Result<std::optional<decltype(map(std::declval<const Row&>()))>> {
  using Value = decltype(map(std::declval<const Row&>()));
  TH_TRY(Statement st, with_context(conn.prepare(sql), context));
  if constexpr (sizeof...(Ts) > 0) st.bind_all(params...);
  TH_TRY(const bool row, with_context(st.step(), context));
  if (!row) return std::optional<Value>{};
  const Row r(st);
  Value value = map(r);
  if (r.mismatch()) return Err{std::string(context) + ": " + *r.mismatch()};
  return std::optional<Value>{std::move(value)};
}

// The one row a command works on, mapped; the command's own `not_found` sentence when there is
// none.
template <class Map, class... Ts>
auto require_row(const Connection& conn, std::string_view context, std::string_view sql, std::string_view not_found,
                 Map map, const Ts&... params) -> Result<decltype(map(std::declval<const Row&>()))> {
  TH_TRY(auto row, query_row(conn, context, sql, map, params...));
  if (!row) return Err{std::string(not_found)};
  return std::move(*row);
}

// The first column of the first row; none when there is no row or the value is NULL. The error
// is SQLite's text, or the column's mismatch.
template <class... Ts>
Result<std::optional<int64_t>> query_int(const Connection& conn, std::string_view sql, const Ts&... values) {
  TH_TRY(Statement st, conn.prepare(sql));
  st.bind_all(values...);
  TH_TRY(const bool row, st.step());
  if (!row) return std::optional<int64_t>{};
  const Row r(st);
  std::optional<int64_t> value = r.optional_int64(0);
  if (r.mismatch()) return Err{*r.mismatch()};
  return value;
}

}  // namespace tallyhub::db
