#pragma once
// Text rules shared by every command that stores free text: names, notes and addresses are
// trimmed of Unicode white space, and names that must differ compare by Unicode lower case.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tallyhub::commands {

// The text without leading and trailing white space (the Unicode White_Space property, so
// no-break and ideographic spaces go too; zero-width non-joiners stay).
std::string trim_unicode(std::string_view text);

// The full default Unicode lower-case mapping, context rules such as the final sigma included;
// no language tailoring.
std::string unicode_lower(std::string_view text);

// "{label} را وارد کنید".
std::string required_text_message(std::string_view label);

// The trimmed text, or the required-text message for `label` when nothing is left.
Result<std::string> required_text(std::string_view text, std::string_view label);

}  // namespace tallyhub::commands
