#pragma once
// A stop request that waiting threads hear at once: the program's background threads wait on it
// instead of sleeping, so a quit or a restart never has to outwait an hour-long pause.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tallyhub {

class StopSignal {
 public:
  // Waits up to `duration`; false, at once, when a stop is or becomes requested.
  bool wait_for(std::chrono::milliseconds duration) const {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return stop_; });
  }
  void request_stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }
  bool stop_requested() const {
    std::lock_guard lock(mutex_);
    return stop_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stop_ = false;
};

}  // namespace tallyhub
