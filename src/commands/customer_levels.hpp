#pragma once
// Loyalty levels: reached by hours of settled play, each suggesting a discount on play.
// The list is only ever replaced as a whole; a customer's level is worked out when needed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/json.hpp"
#include "core/result.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {

struct CustomerLevel {
  std::optional<int64_t> id;  // ignored on input
  std::string name;
  int64_t min_hours = 0;
  int64_t discount_percent = 0;
};
template <class Out>
void describe(Out& out, const CustomerLevel& level) {
  out("id", level.id);
  out("name", level.name);
  out("minHours", level.min_hours);
  out("discountPercent", level.discount_percent);
}

// The level a customer with this many played seconds has reached, on the caller's connection:
// the highest min_hours reached, and of equal hours the higher discount; none below every level.
struct ReachedLevel {
  std::string name;
  int64_t discount_percent = 0;
};
Result<std::optional<ReachedLevel>> find_customer_level(const db::Connection& conn, int64_t played_seconds);

// The same choice for many customers: the levels are read once, best first, and each customer is
// matched in memory.
class LevelTable {
 public:
  static Result<LevelTable> load(const db::Connection& conn);
  std::optional<ReachedLevel> reached(int64_t played_seconds) const;

 private:
  std::vector<CustomerLevel> best_first_;
};

Result<std::vector<CustomerLevel>> list_customer_levels(const db::Database& database);
// Replaces the whole list; a refused level leaves the stored list untouched.
Result<void> save_customer_levels(const db::Database& database, const std::vector<CustomerLevel>& levels);

}  // namespace tallyhub::commands
