#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_finance_commands(Registry&) {}

}  // namespace tallyhub::commands
