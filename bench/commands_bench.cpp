// Each hot command through the router beside its floor: the same statements the command ran,
// caught as it ran once and replayed on one kept-open connection through SQLite's C API, every
// row stepped and every column read, no JSON. The venue is generated into a file made the way the
// program makes one (migrations, then the program's own indexes, statistics only from the
// program's own connections), at a year and at two years of history, and a table of
// command / floor ratios is printed at the end (medians when repeated). A command is timed on the
// calling thread, its own work; the read commands are timed once more as the window calls them,
// through their pool, and the table shows what that hand-off adds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/router.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"
#include "support/venue_year.hpp"

namespace tallyhub::bench {
namespace {

constexpr int64_t kDay = 86'400;

std::mutex g_capture_mutex;
std::vector<std::string>* g_capture = nullptr;

int on_statement(unsigned, void*, void* stmt, void*) {
  std::lock_guard lock(g_capture_mutex);
  if (!g_capture) return 0;
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql && std::string_view(sql).starts_with("SELECT")) g_capture->emplace_back(sql);
  sqlite3_free(sql);
  return 0;
}

int install_trace(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_statement, nullptr);
  return SQLITE_OK;
}

class Venue {
 public:
  explicit Venue(int days) {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("tallyhub-commands-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    const auto db_path = dir_ / std::string(db::kDatabaseFileName);
    if (auto r = db::prepare_database(db_path); !r) throw std::runtime_error(r.error());
    year_ = generate_venue_year(db_path, 42, days);
    // For looking at plans by hand: TALLYHUB_BENCH_SAVE=<folder> keeps a copy of each venue.
    if (const char* save = std::getenv("TALLYHUB_BENCH_SAVE")) {
      const std::string copy = (std::filesystem::path(save) / ("venue-" + std::to_string(days) + ".db")).string();
      std::filesystem::remove(copy);
      auto conn = db::open_connection(db_path);
      if (!conn || !conn->exec("VACUUM INTO '" + copy + "'")) throw std::runtime_error("saving the venue");
    }
    router_.set_database(db::Database{db_path, dir_});
    // Opened as the program opens its readers, so the floor has the SQL functions the commands'
    // statements call.
    auto floor = db::open_read_only(db_path);
    if (!floor) throw std::runtime_error("floor connection: " + floor.error());
    floor_conn_ = std::move(*floor);
  }
  ~Venue() {
    for (auto& [key, statements] : floors_)
      for (sqlite3_stmt* st : statements) sqlite3_finalize(st);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The command's own work, on this thread.
  size_t run(const std::string& name, const std::string& args) {
    const commands::Response r = router_.run_here(name, args);
    if (!r.ok) throw std::runtime_error(name + " failed: " + r.text);
    return r.text.size();
  }

  size_t call(const std::string& name, const std::string& args) {
    // Read commands answer from their pool: wait for the reply as the page does.
    std::promise<commands::Response> reply;
    auto answered = reply.get_future();
    router_.invoke_handler({name, args, [&](commands::Response r) { reply.set_value(std::move(r)); }});
    const commands::Response r = answered.get();
    if (!r.ok) throw std::runtime_error(name + " failed: " + r.text);
    return r.text.size();
  }

  // The statements of one call, prepared once on the floor connection.
  std::vector<sqlite3_stmt*>& floor(const std::string& name, const std::string& args) {
    auto& statements = floors_[name + args];
    if (!statements.empty()) return statements;
    std::vector<std::string> captured;
    {
      std::lock_guard lock(g_capture_mutex);
      g_capture = &captured;
    }
    call(name, args);
    {
      std::lock_guard lock(g_capture_mutex);
      g_capture = nullptr;
    }
    for (const std::string& sql : captured) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(floor_conn_.handle(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("floor: ") + sqlite3_errmsg(floor_conn_.handle()));
      statements.push_back(st);
    }
    return statements;
  }

  const VenueYear& year() const { return year_; }

 private:
  std::filesystem::path dir_;
  VenueYear year_;
  commands::NullHost host_;
  commands::Router router_{host_};
  db::Connection floor_conn_;
  std::map<std::string, std::vector<sqlite3_stmt*>> floors_;
};

// Steps every row of every statement and reads every column as the command's reader would.
int64_t run_floor(const std::vector<sqlite3_stmt*>& statements) {
  int64_t checksum = 0;
  for (sqlite3_stmt* st : statements) {
    sqlite3_reset(st);
    const int columns = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_INTEGER:
            checksum += sqlite3_column_int64(st, c);
            break;
          case SQLITE_TEXT:
            checksum += sqlite3_column_bytes(st, c) + (sqlite3_column_text(st, c) != nullptr);
            break;
          default:
            break;
        }
      }
    }
  }
  return checksum;
}

FixedClock g_clock{0};

Venue& venue(int days) {
  static std::map<int, std::unique_ptr<Venue>> venues;
  auto& v = venues[days];
  if (!v) {
    v = std::make_unique<Venue>(days);
    g_clock.set(v->year().end);
  }
  g_clock.set(v->year().end);
  return *v;
}

struct Case {
  std::string label;
  std::string command;
  // Arguments from the venue's end of history.
  std::string (*args)(const VenueYear&);
};

std::string period(const VenueYear& v, int64_t days, const std::string& extra = "") {
  return "{\"from\":" + std::to_string(v.end - days * kDay) + ",\"to\":" + std::to_string(v.end) + extra + "}";
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"get_board", "get_board",
       [](const VenueYear& v) { return "{\"dayStart\":" + std::to_string(v.end - kDay) + "}"; }},
      {"get_finance_rows/1d", "get_finance_rows", [](const VenueYear& v) { return period(v, 1); }},
      {"get_finance_rows/30d", "get_finance_rows", [](const VenueYear& v) { return period(v, 30); }},
      {"get_finance_rows/365d", "get_finance_rows", [](const VenueYear& v) { return period(v, 365); }},
      {"get_report_details/1d", "get_report_details", [](const VenueYear& v) { return period(v, 1); }},
      {"get_report_details/30d", "get_report_details", [](const VenueYear& v) { return period(v, 30); }},
      {"get_report_details/365d", "get_report_details", [](const VenueYear& v) { return period(v, 365); }},
      {"get_station_usage/30d", "get_station_usage", [](const VenueYear& v) { return period(v, 30); }},
      {"list_session_history/1d", "list_session_history", [](const VenueYear& v) { return period(v, 1); }},
      {"list_session_history/30d_station", "list_session_history",
       [](const VenueYear& v) { return period(v, 30, ",\"stationId\":7"); }},
      {"list_session_history/365d_customer", "list_session_history",
       [](const VenueYear& v) { return period(v, 365, ",\"customerId\":42"); }},
      {"list_customers", "list_customers", [](const VenueYear&) { return std::string("{}"); }},
      {"list_products", "list_products", [](const VenueYear&) { return std::string("{}"); }},
  };
  return all;
}

void command_bench(benchmark::State& state, const Case* c, int days) {
  auto& v = venue(days);
  const std::string args = c->args(v.year());
  size_t bytes = 0;
  for (auto _ : state) bytes = v.run(c->command, args);
  state.counters["reply_kb"] = static_cast<double>(bytes) / 1024.0;
}

// A read command as the window calls it: handed to the read pool, its reply waited for.
void call_bench(benchmark::State& state, const Case* c, int days) {
  auto& v = venue(days);
  const std::string args = c->args(v.year());
  for (auto _ : state) v.call(c->command, args);
}

void floor_bench(benchmark::State& state, const Case* c, int days) {
  auto& v = venue(days);
  auto& statements = v.floor(c->command, c->args(v.year()));
  for (auto _ : state) benchmark::DoNotOptimize(run_floor(statements));
  state.counters["statements"] = static_cast<double>(statements.size());
}

// The console output, then command / floor for every case and size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        auto& slot = times_[run.run_name.str()];
        if (median || !slot.second) slot = {run.GetAdjustedRealTime(), median};
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::cout << "\ncommand / floor (and, for the reads, what the hand-off to the read pool adds)\n";
    for (const auto& [name, time] : times_) {
      if (!name.starts_with("command/")) continue;
      const std::string rest = name.substr(8);
      auto floor = times_.find("floor/" + rest);
      if (floor == times_.end() || floor->second.first <= 0) continue;
      std::cout << "  " << rest << ": " << time.first / floor->second.first << "  (" << time.first << " / "
                << floor->second.first << ")";
      if (auto call = times_.find("call/" + rest); call != times_.end())
        std::cout << "  through the pool " << call->second.first << ", +" << call->second.first - time.first;
      std::cout << "\n";
    }
  }

 private:
  std::map<std::string, std::pair<double, bool>> times_;
};

}  // namespace
}  // namespace tallyhub::bench

int main(int argc, char** argv) {
  using namespace tallyhub;
  setenv("TZ", "Asia/Tehran", 1);
  tzset();
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(bench::install_trace));
  install_clock(&bench::g_clock);
  for (int days : bench::venue_days({365, 730})) {
    for (const bench::Case& c : bench::cases()) {
      const std::string suffix = c.label + "/" + std::to_string(days) + "days";
      benchmark::RegisterBenchmark(("command/" + suffix).c_str(), bench::command_bench, &c, days)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("floor/" + suffix).c_str(), bench::floor_bench, &c, days)
          ->Unit(benchmark::kMillisecond);
      if (commands::command_table().at(c.command) == commands::RunOn::Read)
        benchmark::RegisterBenchmark(("call/" + suffix).c_str(), bench::call_bench, &c, days)
            ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  install_clock(nullptr);
  return 0;
}
