#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace tallyhub::db {

struct Migration {
  int64_t version;
  std::string_view sql;
};

// The schema migrations compiled into the program, in version order.
const std::vector<Migration>& compiled_migrations();

}  // namespace tallyhub::db
