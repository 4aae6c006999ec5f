#pragma once
// A fresh data folder with a prepared database, removed at the end of the test.
#include <filesystem>
#include <string>

#include "commands/router.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"

namespace tallyhub::testing {

class TempDataDir {
 public:
  TempDataDir();
  ~TempDataDir();
  TempDataDir(const TempDataDir&) = delete;
  TempDataDir& operator=(const TempDataDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The Database state over <dir>/tallyhub.db, prepared as start-up does.
  db::Database database() const;
  db::Connection connect() const;

 private:
  std::filesystem::path path_;
};

// Installs a fixed clock for the life of the object.
class ScopedClock {
 public:
  explicit ScopedClock(int64_t now) : clock_(now) { install_clock(&clock_); }
  ~ScopedClock() { install_clock(nullptr); }
  void set(int64_t now) { clock_.set(now); }

 private:
  FixedClock clock_;
};

// Sets TZ for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();

 private:
  std::string previous_;
  bool had_previous_;
};

// Runs commands through a real router on a prepared temporary database.
class CommandHarness {
 public:
  CommandHarness();
  // The reply's JSON (keys sorted; compare raw(...).text where key order matters), or throws std::runtime_error with
  // the error text (use call_error for refusals).
  commands::json call(const std::string& name, const commands::json& args = commands::json::object());
  // The error text of a refused call; fails the test if the call succeeded.
  std::string call_error(const std::string& name, const commands::json& args = commands::json::object());
  commands::Response raw(const std::string& name, const std::string& args_json);
  const TempDataDir& dir() const { return dir_; }
  db::Database database() const { return dir_.database(); }
  db::Connection connect() const { return dir_.connect(); }
  commands::Router& router() { return router_; }
  // One integer from a query (first column of the first row).
  int64_t scalar(const std::string& sql) const;

 private:
  TempDataDir dir_;
  commands::NullHost host_;
  commands::Router router_;
};

}  // namespace tallyhub::testing
