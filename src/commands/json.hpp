#pragma once
// Commands reply in the data layer's JSON types.
#include "database/json.hpp"

namespace tallyhub::commands {

using db::array_json;
using db::dump_compact;
using db::json;
using db::json_text;
using db::ojson;
using db::optional_json;
using db::parse_strict;
using db::to_json;

}  // namespace tallyhub::commands
