#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_settlement_commands(Registry&) {}

}  // namespace tallyhub::commands
