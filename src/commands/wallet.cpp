#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_wallet_commands(Registry&) {}

}  // namespace tallyhub::commands
