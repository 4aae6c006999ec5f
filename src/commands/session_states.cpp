#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_session_state_commands(Registry&) {}

}  // namespace tallyhub::commands
