#pragma once
// Checked 64-bit money arithmetic: a figure that would leave the signed 64-bit range is refused
// with a sentence instead of wrapping around.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/bounds.hpp"
#include "core/result.hpp"

namespace tallyhub::billing {

using tallyhub::kMaxAmount;
using tallyhub::kMaxStoredTime;
using tallyhub::kMinStoredTime;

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

// Whether a figure may be stored: within kMaxAmount either side of zero.
inline bool within_amount_bound(__int128 v) { return v >= -kMaxAmount && v <= kMaxAmount; }

// The figure when it may be stored, else `refusal` (a sentence that names the figure).
inline Result<int64_t> bounded_amount(__int128 v, std::string_view refusal) {
  if (!within_amount_bound(v)) return Err{std::string(refusal)};
  return static_cast<int64_t>(v);
}

// A wide value narrowed to 64 bits, or the refusal.
inline Result<int64_t> narrow_amount(__int128 v) {
  if (v > INT64_MAX || v < INT64_MIN) return Err{std::string(kAmountTooLarge)};
  return static_cast<int64_t>(v);
}

}  // namespace tallyhub::billing
