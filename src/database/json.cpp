#include "database/json.hpp"

#include <set>
#include <string>
#include <vector>

namespace tallyhub::db {

Result<json> parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  auto callback = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      default:
        break;
    }
    return true;
  };
  json value = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Err{"متن JSON نامعتبر است"};
  if (duplicate) return Err{"کلید تکراری در JSON"};
  return value;
}

std::string dump_compact(const ojson& value) { return value.dump(-1, ' ', false, ojson::error_handler_t::replace); }

}  // namespace tallyhub::db
