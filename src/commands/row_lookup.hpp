#pragma once
// Looking up the one row a command works on: positioned for reading, or the command's own
// not-found sentence; a failed query carries the step's sentence.
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/record_sql.hpp"

namespace tallyhub::commands {

inline Result<db::Statement> read_row(const db::Connection& conn, std::string_view sql, int64_t id,
                                      std::string_view context, std::string_view not_found) {
  TH_TRY(db::Statement st, db::with_context(conn.prepare(sql), context));
  st.bind(1, id);
  TH_TRY(const bool found, db::with_context(st.step(), context));
  if (!found) return Err{std::string(not_found)};
  return st;
}

}  // namespace tallyhub::commands
