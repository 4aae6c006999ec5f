#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_counter_sale_commands(Registry&) {}

}  // namespace tallyhub::commands
