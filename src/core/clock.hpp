#pragma once
// The one seam through which the core reads the time and the local time zone,
// so tests and the command-line tool can fix "now".
#include <cstdint>

namespace tallyhub {

class Clock {
 public:
  virtual ~Clock() = default;
  // Whole Unix seconds; never negative.
  virtual int64_t now() const = 0;
};

// The process-wide clock; the system clock unless a test or the CLI installed another.
const Clock& current_clock();
// Installs a clock (nullptr restores the system clock). The caller keeps it alive.
void install_clock(const Clock* clock);

class FixedClock final : public Clock {
 public:
  explicit FixedClock(int64_t seconds) : seconds_(seconds) {}
  int64_t now() const override { return seconds_; }
  void set(int64_t seconds) { seconds_ = seconds; }

 private:
  int64_t seconds_;
};

// Whole seconds since 1970 from the installed clock, 0 before 1970 and the last second of the
// year 9999 after it: every moment the commands store stays within what they accept.
int64_t now_unix_seconds();

// Converts the system clock's precise reading, given as 100-ns ticks since 1601-01-01 UTC,
// to whole Unix seconds: truncated, 0 before 1970.
int64_t unix_seconds_from_filetime_ticks(int64_t ticks_since_1601);

// Offset of local time from UTC in seconds at the given instant, with the zone's
// daylight-saving rules of that year (the process's TZ).
int64_t local_offset_at(int64_t unix_seconds);

}  // namespace tallyhub
