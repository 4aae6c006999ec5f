#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_stock_commands(Registry&) {}

}  // namespace tallyhub::commands
