#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_session_commands(Registry&) {}

}  // namespace tallyhub::commands
