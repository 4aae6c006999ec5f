#pragma once
// Ids a command is about to store in a referencing column, checked first, so an unknown one is
// refused with a Persian sentence instead of the database's foreign-key failure. A category that is
// only marked inactive still counts (products keep pointing at removed ones); a removed customer
// does not: a bill, and the debt it may leave, must sit on a customer the customers page lists.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

inline constexpr std::string_view kCustomerNotFound = "مشتری پیدا نشد";
inline constexpr std::string_view kProductNotFound = "کالا پیدا نشد";
inline constexpr std::string_view kCategoryNotFound = "دسته\u200cبندی کالا پیدا نشد";

// Nothing to check for no id; a failed query is "`context`: database text".
Result<void> require_customer_row(const db::Connection& conn, std::optional<int64_t> id, std::string_view context);
Result<void> require_category_row(const db::Connection& conn, std::optional<int64_t> id, std::string_view context);

}  // namespace tallyhub::commands
