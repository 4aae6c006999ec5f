#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_password_commands(Registry&) {}

}  // namespace tallyhub::commands
