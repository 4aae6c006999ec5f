#pragma once
// Checked 64-bit money arithmetic: a figure that would leave the signed 64-bit range is refused
// with a sentence instead of wrapping around.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace tallyhub::billing {

// The largest amount, price, cost or quantity a command takes or a restored file may hold: sums of
// many such figures stay exact both in 64 bits and in the page's numbers (below 2^53).
inline constexpr int64_t kMaxAmount = 1'000'000'000'000'000;
// Stored moments lie between the epoch and the last second of the year 9999 (UTC).
inline constexpr int64_t kMinStoredTime = 0;
inline constexpr int64_t kMaxStoredTime = 253'402'300'799;

inline constexpr std::string_view kAmountTooLarge = "مبلغ صورت‌حساب از حد مجاز بیشتر است";

inline Result<int64_t> checked_add(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return Err{std::string(kAmountTooLarge)};
  return r;
}

inline Result<int64_t> checked_sub(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return Err{std::string(kAmountTooLarge)};
  return r;
}

inline Result<int64_t> checked_mul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return Err{std::string(kAmountTooLarge)};
  return r;
}

// A wide value narrowed to 64 bits, or the refusal.
inline Result<int64_t> narrow_amount(__int128 v) {
  if (v > INT64_MAX || v < INT64_MIN) return Err{std::string(kAmountTooLarge)};
  return static_cast<int64_t>(v);
}

}  // namespace tallyhub::billing
