#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_product_commands(Registry&) {}

}  // namespace tallyhub::commands
