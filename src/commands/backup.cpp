#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_backup_commands(Registry&) {}

}  // namespace tallyhub::commands
