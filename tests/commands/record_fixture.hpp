#pragma once
// Shared pieces of the record tests: a whole-database snapshot to prove that a refusal wrote
// nothing, and a runner for tables of refused inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_db.hpp"

namespace tallyhub::testing {

// Every row of every table, as text, in a fixed order.
inline std::string snapshot(const CommandHarness& h) {
  auto conn = h.connect();
  // The planner's statistics (sqlite_stat1) are refreshed as connections close; they are not data.
  auto tables = conn.prepare(
      "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
  if (!tables) throw std::runtime_error(tables.error());
  std::string out;
  while (*tables->step()) {
    const std::string table = tables->text(0);
    auto rows = conn.prepare("SELECT * FROM \"" + table + "\" ORDER BY rowid");
    if (!rows) throw std::runtime_error(rows.error());
    out += "[" + table + "]\n";
    while (*rows->step()) {
      for (int c = 0; c < sqlite3_column_count(rows->handle()); ++c)
        out += (rows->is_null(c) ? std::string("NULL") : rows->text(c)) + "|";
      out += "\n";
    }
  }
  return out;
}

// A copy of the object with one key set.
inline commands::json with(commands::json object, const std::string& key, commands::json value) {
  object[key] = std::move(value);
  return object;
}

// The reply with its keys in the order the command wrote them.
inline commands::ojson ordered_reply(CommandHarness& h, const std::string& command,
                                     const commands::json& args = commands::json::object()) {
  auto r = h.raw(command, args.dump());
  if (!r.ok) throw std::runtime_error(command + ": " + r.text);
  return commands::ojson::parse(r.text);
}

// The keys of a reply object, in order.
inline std::vector<std::string> keys_of(const commands::ojson& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Calls the command, expects exactly `sentence` and an untouched database.
inline void expect_refused(CommandHarness& h, const std::string& command, const commands::json& args,
                           const std::string& sentence) {
  const std::string before = snapshot(h);
  EXPECT_EQ(h.call_error(command, args), sentence) << args.dump();
  EXPECT_EQ(snapshot(h), before) << command << " wrote something although it refused " << args.dump();
}

}  // namespace tallyhub::testing
