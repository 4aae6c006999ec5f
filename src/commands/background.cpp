#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_background_commands(Registry&) {}

}  // namespace tallyhub::commands
