#include "commands/modules.hpp"
#include "commands/record_commands.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {

// The data's version (see db::data_version): the page asks it before reloading a list it holds.
void register_data_version_commands(Registry& r) {
  add_database_command(r, "get_data_version",
                       [](const db::Database& database) { return db::data_version(database.db_path); });
}

}  // namespace tallyhub::commands
