#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_restore_commands(Registry&) {}

}  // namespace tallyhub::commands
