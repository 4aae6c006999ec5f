#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_club_commands(Registry&) {}

}  // namespace tallyhub::commands
