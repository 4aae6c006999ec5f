// The reports page's two reads over a year of a 30-station venue, through the router as the
// page calls them (argument reading, the queries, the tariff valuation and the JSON reply).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <random>
#include <stdexcept>

#include "commands/router.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"
#include "support/venue_year.hpp"

namespace tallyhub::bench {
namespace {

constexpr int64_t kDay = 86'400;

class Venue {
 public:
  Venue() {
    setenv("TZ", "Asia/Tehran", 1);
    tzset();
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("tallyhub-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    const auto db_path = dir_ / std::string(db::kDatabaseFileName);
    if (auto r = db::prepare_database(db_path); !r) throw std::runtime_error(r.error());
    year_ = generate_venue_year(db_path, 42, venue_days({365}).front());
    clock_.set(year_.end);
    install_clock(&clock_);
    router_.set_database(db::Database{db_path, dir_});
  }
  ~Venue() {
    install_clock(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  size_t call(const std::string& name, int64_t from, int64_t to) {
    const std::string args = "{\"from\":" + std::to_string(from) + ",\"to\":" + std::to_string(to) + "}";
    // The reports answer from their pool: wait for the reply as the page does.
    std::promise<commands::Response> reply;
    auto answered = reply.get_future();
    router_.invoke_handler({name, args, [&](commands::Response r) { reply.set_value(std::move(r)); }});
    const commands::Response r = answered.get();
    if (!r.ok) throw std::runtime_error(name + " failed");
    return r.text.size();
  }

  const VenueYear& year() const { return year_; }

 private:
  std::filesystem::path dir_;
  VenueYear year_;
  FixedClock clock_{0};
  commands::NullHost host_;
  commands::Router router_{host_};
};

Venue& venue() {
  static Venue v;
  return v;
}

// Periods ending at the last day of the year: a day, a month (30 days) and the whole year.
void run(benchmark::State& state, const char* command) {
  auto& v = venue();
  const int64_t days = state.range(0);
  const int64_t to = v.year().end;
  size_t bytes = 0;
  for (auto _ : state) bytes = v.call(command, to - days * kDay, to);
  state.counters["reply_kb"] = static_cast<double>(bytes) / 1024.0;
  state.counters["bills_in_year"] = static_cast<double>(v.year().bills);
  state.counters["segments_in_year"] = static_cast<double>(v.year().segments);
}

void BM_get_finance_rows(benchmark::State& state) { run(state, "get_finance_rows"); }
void BM_get_report_details(benchmark::State& state) { run(state, "get_report_details"); }

BENCHMARK(BM_get_finance_rows)->Arg(1)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_report_details)->Arg(1)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallyhub::bench

BENCHMARK_MAIN();
