#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_station_type_commands(Registry&) {}

}  // namespace tallyhub::commands
