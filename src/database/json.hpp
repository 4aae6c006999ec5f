#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tallyhub::db {

using json = nlohmann::json;
// Replies keep the key order in which records declare their fields.
using ojson = nlohmann::ordered_json;

// Parses exactly one JSON value (white space around it allowed). Duplicate keys in any object
// are refused, unlike the library's default of keeping the last one. The error is a short reason.
Result<json> parse_strict(std::string_view text);

// Compact text of a reply value; non-ASCII stays UTF-8.
std::string dump_compact(const ojson& value);

// A nullable field: its value, or JSON null.
template <class T>
ojson optional_json(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

// A list field: always an array, never null, even when empty.
template <class T>
ojson array_json(const std::vector<T>& values) {
  ojson a = ojson::array();
  for (const auto& v : values) a.push_back(ojson(v));
  return a;
}

}  // namespace tallyhub::db
