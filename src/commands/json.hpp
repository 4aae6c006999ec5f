#pragma once
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/result.hpp"

namespace tallyhub::commands {

using json = nlohmann::json;
// Replies keep the key order in which records declare their fields.
using ojson = nlohmann::ordered_json;

// Parses exactly one JSON value (white space around it allowed). Duplicate keys in any object
// are refused, unlike the library's default of keeping the last one. The error is a short reason.
Result<json> parse_strict(std::string_view text);

// Compact text of a reply value; non-ASCII stays UTF-8.
std::string dump_compact(const ojson& value);

}  // namespace tallyhub::commands
