/*
 * Adds up integers, or products of two integers, in 128 bits as an SQL aggregate, and converts
 * 128-bit values to and from decimal text. The step callback gathers rows into a per-group context
 * and only records problems; the final callback turns those flags into an error, NULL, an integer
 * or digits.
 */
#include "database/wide.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tallyhub::db {
namespace {

constexpr __int128 kInt64Max = std::numeric_limits<int64_t>::max();
constexpr __int128 kInt64Min = std::numeric_limits<int64_t>::min();

// SQLite hands an aggregate eight-byte aligned memory, where a 128-bit value needs sixteen: the
// sum is kept as bytes and copied in and out.
struct WideSum {
  // No constructor runs here: SQLite zeroes the memory on first allocation, so a fresh group
  // starts at sum 0 with every flag false.
  unsigned char sum[sizeof(__int128)];
  bool any = false;
  bool overflow = false;
  bool not_integer = false;
};

WideSum* context_of(sqlite3_context* ctx, bool create) {
  // Size 0 allocates nothing, so the final callback gets null when no row was stepped.
  return static_cast<WideSum*>(sqlite3_aggregate_context(ctx, create ? sizeof(WideSum) : 0));
}

void wide_sum_step(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  WideSum* s = context_of(ctx, true);
  if (!s) return sqlite3_result_error_nomem(ctx);
  __int128 term = 1;
  for (int i = 0; i < argc; ++i) {
    const int type = sqlite3_value_type(argv[i]);
    // One NULL factor drops the whole row, leaving `any` unchanged.
    if (type == SQLITE_NULL) return;
    if (type != SQLITE_INTEGER) {
      s->not_integer = true;
      return;
    }
    // Two 64-bit factors always fit 128 bits.
    term *= sqlite3_value_int64(argv[i]);
  }
  s->any = true;
  __int128 sum;
  std::memcpy(&sum, s->sum, sizeof sum);
  // The flag stays set even if later terms bring the sum back into range.
  if (__builtin_add_overflow(sum, term, &sum)) s->overflow = true;
  std::memcpy(s->sum, &sum, sizeof sum);
}

void wide_sum_final(sqlite3_context* ctx) {
  const WideSum* s = context_of(ctx, false);
  if (!s || !s->any) {
    if (s && s->not_integer) return sqlite3_result_error(ctx, "مقدار ذخیره\u200cشده عدد صحیح نیست", -1);
    return sqlite3_result_null(ctx);
  }
  if (s->not_integer) return sqlite3_result_error(ctx, "مقدار ذخیره\u200cشده عدد صحیح نیست", -1);
  if (s->overflow) return sqlite3_result_error(ctx, "جمع از بازه عدد صحیح 128 بیتی بیرون است", -1);
  __int128 sum;
  std::memcpy(&sum, s->sum, sizeof sum);
  if (sum >= kInt64Min && sum <= kInt64Max) return sqlite3_result_int64(ctx, static_cast<int64_t>(sum));
  const std::string digits = decimal_text(sum);
  // SQLITE_TRANSIENT makes SQLite copy the digits before the local string is destroyed.
  sqlite3_result_text(ctx, digits.c_str(), static_cast<int>(digits.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::string decimal_text(__int128 value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  // Digits of the magnitude, taken from the negative side so the smallest value has one too.
  std::string digits;
  __int128 v = negative ? value : -value;
  while (v != 0) {
    // The remainder is zero or negative here, so subtracting it gives the digit: -42 yields '2',
    // then '4', and the reversal below restores the order.
    digits.push_back(static_cast<char>('0' - static_cast<int>(v % 10)));
    v /= 10;
  }
  if (negative) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::optional<__int128> parse_decimal(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  __int128 v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Builds the value downwards, as "42" goes 0, -4, -42, so the smallest 128-bit value parses
    // without overflow.
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_sub_overflow(v, c - '0', &v)) return std::nullopt;
  }
  if (negative) return v;
  // Its positive counterpart, 2^127, does not fit, so negating would overflow.
  if (v == std::numeric_limits<__int128>::min()) return std::nullopt;
  return -v;
}

int64_t clamp_to_int64(__int128 value) { return static_cast<int64_t>(std::clamp(value, kInt64Min, kInt64Max)); }

int register_wide_sum(sqlite3* handle) {
  // Both arities share the callbacks, since the step multiplies however many arguments it gets.
  for (const int args : {1, 2}) {
    const int rc = sqlite3_create_function_v2(handle, "wide_sum", args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              nullptr, wide_sum_step, wide_sum_final, nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

}  // namespace tallyhub::db
