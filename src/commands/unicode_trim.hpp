#pragma once
// Trimming by the Unicode White_Space property, the rule the settings commands use for names,
// paths and codes typed by the operator.
#include <string_view>

namespace tallyhub::commands {

// The text without Unicode white space at either end; invalid UTF-8 is kept as it stands.
std::string_view trim_white_space(std::string_view text);

}  // namespace tallyhub::commands
