/*
 * Serves the time through a replaceable clock pointer, clamping it to the storable range; local
 * offsets come from the C library, whichever clock is installed.
 */
#include "core/clock.hpp"

#include <atomic>
#include <chrono>
#include <ctime>

#include "core/bounds.hpp"

namespace tallyhub {
namespace {

constexpr int64_t kTicksFrom1601To1970 = 116444736000000000LL;

class SystemClock final : public Clock {
 public:
  int64_t now() const override {
    using namespace std::chrono;
    const auto since_epoch = system_clock::now().time_since_epoch();
    const int64_t ticks = duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(since_epoch).count();
    return unix_seconds_from_filetime_ticks(ticks + kTicksFrom1601To1970);
  }
};

const SystemClock system_clock_instance;
std::atomic<const Clock*> installed{nullptr};

}  // namespace

const Clock& current_clock() {
  // Acquire pairs with the release in install_clock, so a thread that sees the pointer also sees
  // the clock built before it.
  const Clock* c = installed.load(std::memory_order_acquire);
  return c ? *c : system_clock_instance;
}

void install_clock(const Clock* clock) { installed.store(clock, std::memory_order_release); }

int64_t now_unix_seconds() {
  const int64_t t = current_clock().now();
  // An installed clock may answer anything, FixedClock included, so both bounds are enforced here.
  if (t < kMinStoredTime) return kMinStoredTime;
  return t > kMaxStoredTime ? kMaxStoredTime : t;
}

int64_t unix_seconds_from_filetime_ticks(int64_t ticks_since_1601) {
  const int64_t diff = ticks_since_1601 - kTicksFrom1601To1970;
  if (diff < 0) return 0;
  // 19,999,999 ticks past 1970 give 1.
  return diff / 10000000;
}

int64_t local_offset_at(int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  // Positive east of UTC: 12600 for +03:30.
  return local.tm_gmtoff;
}

}  // namespace tallyhub
