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
// Customer and product codes have at most twelve digits: the page shows them exactly, and
// automatic codes have room to follow the highest one.
inline constexpr int64_t kMaxCode = 999'999'999'999;

}  // namespace tallyhub
