#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_customer_commands(Registry&) {}

}  // namespace tallyhub::commands
