#include "commands/modules.hpp"

namespace tallyhub::commands {

void register_service_commands(Registry&) {}

}  // namespace tallyhub::commands
