/*
 * Offers the game settings as two commands, one reading and one storing them. The handlers turn
 * arguments into values and results into replies, while the functions above them open a connection
 * for each call and leave the SQL to the shared load and store helpers.
 */
#include "commands/game_settings.hpp"
#include "commands/modules.hpp"

namespace tallyhub::commands {
namespace {

Result<GameSettings> get_game_settings(const db::Database& database) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  return load_game_settings(conn);
}

Result<void> set_game_settings(const db::Database& database, const GameSettings& settings) {
  // Checked before the connection is opened, so refused settings never reach the store.
  TH_CHECK(validate_game_settings(settings));
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  return store_game_settings(conn, settings);
}

}  // namespace

void register_settings_commands(Registry& r) {
  r.add("get_game_settings", [](const Call& c) -> Result<Reply> {
    TH_TRY(db::Database database, c.database());
    return to_reply(get_game_settings(database));
  });
  r.add("set_game_settings", [](const Call& c) -> Result<Reply> {
    GameSettings settings = read_game_settings(c.args().raw("settings"), "settings");
    TH_TRY(db::Database database, c.database());
    return to_reply(set_game_settings(database, settings));
  });
}

}  // namespace tallyhub::commands
