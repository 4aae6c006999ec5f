#pragma once
// Registration shapes shared by the record families: every argument is read before the
// database state is taken, then the body runs on the Database.
#include <string_view>
#include <utility>

#include "commands/router.hpp"

namespace tallyhub::commands {

// A command without arguments: body(const db::Database&). It runs where the command table puts
// it: a list whose figures add up a venue's whole history is read off the window's thread.
template <class Body>
void add_database_command(Registry& r, std::string_view name, Body body) {
  Handler handler = [body](const Call& c) -> Result<Reply> {
    TH_TRY(db::Database database, c.database());
    return to_reply(body(database));
  };
  if (const auto it = command_table().find(name); it != command_table().end() && it->second == RunOn::Read)
    r.add_read(name, std::move(handler));
  else
    r.add(name, std::move(handler));
}

// A command whose one argument is the integer `id`: body(const db::Database&, int64_t).
template <class Body>
void add_id_command(Registry& r, std::string_view name, Body body) {
  r.add(name, [body](const Call& c) -> Result<Reply> {
    const int64_t id = c.args().integer("id");
    TH_TRY(db::Database database, c.database());
    return to_reply(body(database, id));
  });
}

// A command whose arguments `read(const Args&)` turns into one input: body(const db::Database&, input).
template <class Read, class Body>
void add_input_command(Registry& r, std::string_view name, Read read, Body body) {
  r.add(name, [read, body](const Call& c) -> Result<Reply> {
    auto input = read(c.args());
    TH_TRY(db::Database database, c.database());
    return to_reply(body(database, std::move(input)));
  });
}

}  // namespace tallyhub::commands
