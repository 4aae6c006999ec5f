/*
 * Gives tests a throwaway data folder with a prepared database, a temporary time zone, and a way
 * to run commands by name. The harness points its router at the folder's database; call and
 * call_error both go through raw, which turns the router's callback into a returned reply. scalar
 * bypasses the router and queries the same database file directly.
 */
#include "support/test_db.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <future>
#include <random>
#include <stdexcept>

namespace tallyhub::testing {

TempDataDir::TempDataDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("tallyhub-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_ / "backups");
  auto r = db::prepare_database(path_ / "tallyhub.db");
  if (!r) throw std::runtime_error(r.error());
}

TempDataDir::~TempDataDir() {
  // With ec a failed removal is ignored; an exception leaving a destructor would end the test
  // process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

db::Database TempDataDir::database() const { return db::Database{path_ / "tallyhub.db", path_}; }

db::Connection TempDataDir::connect() const {
  auto c = db::open_connection(path_ / "tallyhub.db");
  if (!c) throw std::runtime_error(c.error());
  return std::move(c).value();
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  const char* prev = std::getenv("TZ");
  // An unset TZ differs from an empty one, so the destructor needs this flag to restore either.
  had_previous_ = prev != nullptr;
  if (prev) previous_ = prev;
  setenv("TZ", tz, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (had_previous_)
    setenv("TZ", previous_.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

CommandHarness::CommandHarness() : router_(host_) { router_.set_database(dir_.database()); }

commands::Response CommandHarness::raw(const std::string& name, const std::string& args_json) {
  std::promise<commands::Response> p;
  auto f = p.get_future();
  bool taken = router_.invoke_handler({name, args_json, [&](commands::Response r) { p.set_value(std::move(r)); }});
  // Returns before f.get(), which would block forever if no callback ever fills p.
  if (!taken) return commands::Response{false, commands::not_a_command_text(name), std::nullopt};
  return f.get();
}

commands::json CommandHarness::call(const std::string& name, const commands::json& args) {
  auto r = raw(name, args.dump());
  if (!r.ok) throw std::runtime_error(name + ": " + r.text);
  if (r.bytes) return commands::json::binary(*r.bytes);
  return commands::json::parse(r.text);
}

std::string CommandHarness::call_error(const std::string& name, const commands::json& args) {
  auto r = raw(name, args.dump());
  // Non-fatal: after an unexpected success the test is marked failed but still gets the reply's
  // text.
  EXPECT_FALSE(r.ok) << name << " unexpectedly succeeded: " << r.text;
  return r.text;
}

int64_t CommandHarness::scalar(const std::string& sql) const {
  auto conn = connect();
  auto st = conn.prepare(sql);
  if (!st) throw std::runtime_error(st.error());
  auto row = st->step();
  // A failed step and an empty result both throw here.
  if (!row || !*row) throw std::runtime_error("no row: " + sql);
  return st->int64(0);
}

}  // namespace tallyhub::testing
