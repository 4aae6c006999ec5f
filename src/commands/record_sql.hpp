#pragma once
// The record commands' use of the data layer's SQL helper kit, and their code numbering rule.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "database/database.hpp"
#include "database/query.hpp"

namespace tallyhub::commands {

using db::execute;
using db::for_each_row;
using db::query_int;
using db::query_row;
using db::query_rows;
using db::require_row;

// A typed code: 0 (asks for the next one) up to kMaxCode, or "{label} نمی‌تواند منفی باشد" /
// "{label} نمی‌تواند بیشتر از 999999999999 باشد".
Result<void> require_code(int64_t code, std::string_view label);

// The next automatic code among the codes `codes_sql` selects (one column, the table's own filter
// included): the highest plus one and at least 100; when the highest sits at kMaxCode, the lowest
// code from 100 up that is still free, so one typed code at the bound does not end automatic
// numbering. None is left only when every code up to the bound is taken: "برای {record} کد خالی
// نمانده است".
Result<int64_t> next_free_code(const db::Connection& conn, std::string_view codes_sql, std::string_view record);

}  // namespace tallyhub::commands
