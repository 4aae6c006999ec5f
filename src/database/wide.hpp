#pragma once
// Sums that add up rows without bound: every stored figure keeps within 10^15, but a venue's
// years of bills, or a product's every sale, may add up past 64 bits. Such sums are made in 128
// bits, by SQL (wide_sum) and in the commands, and reach the page as exact decimal numbers, so no
// list, board or report fails on a sum.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallyhub::db {

// A sum in 128 bits. Written to JSON as its exact decimal digits.
struct WideInt {
  __int128 value = 0;
  WideInt() = default;
  WideInt(__int128 v) : value(v) {}  // NOLINT(implicit)
  WideInt(int64_t v) : value(v) {}   // NOLINT(implicit)
  WideInt(int v) : value(v) {}       // NOLINT(implicit)
  friend bool operator==(const WideInt&, const WideInt&) = default;
};

// The decimal digits of a value, with a leading minus when negative.
std::string decimal_text(__int128 value);
// The value of decimal digits (an optional leading minus), or none for any other text or one
// past 128 bits.
std::optional<__int128> parse_decimal(std::string_view text);

// The value clamped into 64 bits, for comparisons with 64-bit thresholds.
int64_t clamp_to_int64(__int128 value);

// Registers wide_sum(x) and wide_sum(a, b) on a connection: Σ x, or Σ a × b, over the group's
// integers in 128 bits (NULLs skipped, NULL for no row as SUM gives). The result is an integer
// when it fits 64 bits, else the text of its digits (Row::wide reads both). A stored value that is
// not an integer fails the statement, as the row reader would refuse it.
int register_wide_sum(sqlite3* handle);

}  // namespace tallyhub::db
