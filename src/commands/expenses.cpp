#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_expense_commands(Registry&) {}

}  // namespace tallyhub::commands
