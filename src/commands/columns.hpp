#pragma once
// Checks the storage classes of a result row before it is mapped. SQLite keeps whatever a
// writer put into a column and turns an integer product that overflows into a real number;
// reading such a value as an integer would silently give a wrong figure, so the read fails.
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

// One letter per column, in order: 'i' integer, 'n' integer or null, 't' text, 's' text or null.
Result<void> expect_columns(const db::Statement& st, std::string_view kinds);

}  // namespace tallyhub::commands
