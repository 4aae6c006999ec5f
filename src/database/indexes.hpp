#pragma once
// Indexes the program's queries need beyond the ones the migrations create. They change nothing a
// stored file means, so they are not a schema version: every start creates the missing ones after
// the migrations, and a file without them is still a file of the current version.
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::db {

struct ProgramIndex {
  std::string_view name;
  std::string_view table;
  // The whole statement, CREATE INDEX IF NOT EXISTS …
  std::string_view sql;
};

// The one list of them; a schema check accepts exactly these beside the migrations' own.
std::span<const ProgramIndex> program_indexes();

// Creates whichever of them are missing.
Result<void> create_program_indexes(const Connection& conn);

}  // namespace tallyhub::db
