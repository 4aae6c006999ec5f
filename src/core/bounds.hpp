#pragma once
// The bounds every stored figure keeps, shared by the commands that write and the restore that
// checks a file before it may become the live data: what one accepts the other must take back.
#include <cstdint>

namespace tallyhub {

// The largest amount, price, cost or quantity a command takes, and the largest total, line
// amount, stock level, wallet balance or debt it stores, either side of zero: each one is exact in
// the page's numbers (below 2^53). Sums of many run past both 2^53 and 64 bits: the reads add
// them in 128 bits and the page adds its own as big integers.
inline constexpr int64_t kMaxAmount = 1'000'000'000'000'000;
// Stored moments lie between the epoch and the last second of the year 9999 (UTC).
inline constexpr int64_t kMinStoredTime = 0;
inline constexpr int64_t kMaxStoredTime = 253'402'300'799;
// The longest play one bill can hold: its segments follow one another between two stored moments
// and an open one runs to now at the latest, which is a stored moment too.
inline constexpr int64_t kMaxPlaySeconds = kMaxStoredTime - kMinStoredTime;
// The highest hourly price a tariff takes (toman per hour, special hours included). A bill that
// plays for kMaxPlaySeconds at it still rounds to a play amount within kMaxAmount, so every bill a
// command can write computes, and settles at least with the largest discount, up to the end of
// the year 9999. About 1.4 × 10^7 would just fit; the round figure reads better in the refusal.
inline constexpr int64_t kMaxHourlyPrice = 10'000'000;
static_assert((static_cast<__int128>(kMaxHourlyPrice) * kMaxPlaySeconds + 1800) / 3600 <= kMaxAmount,
              "the longest bill at the highest tariff must stay within the amount bound");
// The highest daily price of a take-home rental (toman per day, a station's own or its type's).
// A rental lent for its longest term and brought back at the last stored moment is charged every
// late day since too, and still stays within kMaxAmount; about 3.4 × 10^8 would just fit.
inline constexpr int64_t kMaxDailyPrice = 100'000'000;
inline constexpr int64_t kMaxRentalDays = 60;
static_assert(static_cast<__int128>(kMaxDailyPrice) * (kMaxRentalDays + (kMaxPlaySeconds + 86'399) / 86'400) <=
                  kMaxAmount,
              "the longest rental at the highest daily price must stay within the amount bound");
// Customer and product codes have at most twelve digits: the page shows them exactly, and
// automatic codes have room to follow the highest one.
inline constexpr int64_t kMaxCode = 999'999'999'999;

}  // namespace tallyhub
