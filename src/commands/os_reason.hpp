#pragma once
// The reason of a failed file operation as the page shows it: the system's own texts
// ("No such file or directory") are English, so each common cause has a Persian sentence.
#include <string>
#include <system_error>

namespace tallyhub::commands {

// The Persian reason for an errno value; an uncommon one is named by its number.
std::string os_reason(int error_number);
// The same for an error code of the standard library (the generic and system categories carry
// errno values); another category is named by its number.
std::string os_reason(const std::error_code& ec);

}  // namespace tallyhub::commands
