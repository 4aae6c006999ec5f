#pragma once
// Where the program keeps its data on this desktop.
#include <filesystem>
#include <functional>

#include "core/result.hpp"

namespace tallyhub::shell {

// Reads an environment variable; tests pass their own.
using Environment = std::function<const char*(const char*)>;
const char* process_environment(const char* name);

// The roaming application-data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; the error describes why neither is usable.
Result<std::filesystem::path> user_data_dir(const Environment& env);

}  // namespace tallyhub::shell
