#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_history_commands(Registry&) {}

}  // namespace tallyhub::commands
