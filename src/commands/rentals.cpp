#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_rental_commands(Registry&) {}

}  // namespace tallyhub::commands
