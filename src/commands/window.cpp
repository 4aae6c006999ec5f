#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_window_commands(Registry&) {}

}  // namespace tallyhub::commands
