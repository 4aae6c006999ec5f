// The board poll with 40 open bills of 200 segments each, and compute_bill of one long bill,
// on a prepared database with Tehran time and the evening special window.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "billing/bill.hpp"
#include "commands/bills.hpp"
#include "commands/router.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"

namespace tallyhub::bench {
namespace {

constexpr int64_t kNow = 1740817800;  // 2025-03-01 12:00 in Tehran
constexpr int kOpenBills = 40;
constexpr int kSegmentsPerBill = 200;
constexpr int kLongBillSegments = 5000;

// Turns a failed setup statement into an exception, so a half-filled venue is never timed.
void must(const Result<void>& r) {
  if (!r) throw std::runtime_error(r.error());
}

// Owns the temporary folder, the fixed clock and the router for the whole run. Members are
// initialised in declaration order and router_ is built from host_, so host_ has to stay declared
// above it.
class OpenVenue {
 public:
  OpenVenue() {
    // The zone is set before the database is prepared or a bill is valued, and tzset makes the C
    // library pick it up, so later local-time conversions use Tehran.
    setenv("TZ", "Asia/Tehran", 1);
    tzset();
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("tallyhub-board-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    db_path_ = dir_ / std::string(db::kDatabaseFileName);
    must(db::prepare_database(db_path_));
    auto conn = db::open_connection(db_path_);
    if (!conn) throw std::runtime_error(conn.error());
    // One transaction covers the stations and the forty bills; in autocommit SQLite would commit
    // every INSERT separately and setup would be much slower.
    must(conn->exec("BEGIN"));
    // Forty active stations (the starter set has eight), each with a paused bill whose 200
    // segments of 20 minutes alternate with 10-minute pauses, and one running segment at the end.
    must(
        conn->exec("INSERT INTO stations (number, name, station_type_id, created_at) "
                   "WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 41) "
                   "SELECT i, 'PS5 ' || i, 1, 0 FROM n"));
    // Uses station ids 1 to 40 without looking them up: the 8 starter rows plus the 32 rows
    // generated for i = 10 to 41. A change in the starter set has to be matched in that range.
    for (int64_t station = 1; station <= kOpenBills; ++station)
      add_bill(*conn, station, kSegmentsPerBill, "running", "duration", "360000");
    must(conn->exec("COMMIT"));
    long_bill_ = add_bill(*conn, std::nullopt, kLongBillSegments, "paused", "open", "NULL");
    // The clock is set before it is installed, so code reading the installed clock sees kNow and
    // not the initial 0.
    clock_.set(kNow);
    install_clock(&clock_);
    router_.set_database(db::Database{db_path_, dir_});
  }
  // The installed pointer refers to the member clock_, so it is cleared before that member is
  // destroyed. The error_code overload keeps a failed removal from throwing out of the destructor.
  ~OpenVenue() {
    install_clock(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  size_t call(const std::string& name, const std::string& args) {
    size_t bytes = 0;
    bool ok = false;
    std::string text;
    router_.invoke_handler({name, args, [&](commands::Response r) {
                              ok = r.ok;
                              bytes = r.text.size();
                              text = r.text;
                            }});
    if (!ok) throw std::runtime_error(name + " failed: " + text);
    return bytes;
  }

  int64_t long_bill() const { return long_bill_; }
  const std::filesystem::path& db_path() const { return db_path_; }

 private:
  // Writes one session with its segments, one item and one payment, and returns the session id. A
  // missing station becomes SQL NULL; limit_value is pasted unquoted, so it must be a number or
  // the word NULL. Pass at least 1 segment, because the recursive query emits row 0 before it
  // tests its bound.
  int64_t add_bill(const db::Connection& conn, std::optional<int64_t> station, int segments, const char* status,
                   const char* limit_kind, const char* limit_value) {
    // Segments start 1800 seconds apart and the last starts 1800 before kNow. For 200 segments the
    // bill begins 360000 seconds, or 100 hours, before kNow.
    const int64_t started = kNow - int64_t{segments} * 1800;
    must(conn.exec(
        "INSERT INTO sessions (station_id, status, limit_kind, limit_value, started_at, created_at) VALUES (" +
        (station ? std::to_string(*station) : std::string("NULL")) + ", '" + status + "', '" + limit_kind + "', " +
        limit_value + ", " + std::to_string(started) + ", " + std::to_string(started) + ")"));
    // Read before the child rows go in, since each later INSERT on this connection replaces the
    // last rowid.
    const int64_t id = conn.last_insert_rowid();
    // Segment i runs [started + 1800 i, + 1200); the last one is still open.
    must(
        conn.exec("INSERT INTO session_segments (session_id, station_id, station_name, tariff_mode_id, mode_name, "
                  "hourly_price, special_hourly_price, special_enabled, special_start_minute, special_end_minute, "
                  "started_at, ended_at) "
                  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                  std::to_string(segments - 1) + ") SELECT " + std::to_string(id) +
                  ", 1, 'PS5', 1, 'یک نفره', 80000, 100000, 1, 1080, 0, " + std::to_string(started) +
                  " + 1800 * i, CASE WHEN i = " + std::to_string(segments - 1) + " THEN NULL ELSE " +
                  std::to_string(started) + " + 1800 * i + 1200 END FROM n"));
    // Goods come to 2 × 35000 = 70000 against a payment of 50000 below, so the payment does not
    // cover even the goods.
    must(conn.exec("INSERT INTO session_items (session_id, kind, name, unit_price, quantity, created_at) VALUES (" +
                   std::to_string(id) + ", 'product', 'چیپس', 35000, 2, " + std::to_string(started) + ")"));
    must(conn.exec("INSERT INTO payments (session_id, method, amount, created_at) VALUES (" + std::to_string(id) +
                   ", 'cash', 50000, " + std::to_string(started) + ")"));
    return id;
  }

  std::filesystem::path dir_;
  std::filesystem::path db_path_;
  int64_t long_bill_ = 0;
  FixedClock clock_{0};
  commands::NullHost host_;
  commands::Router router_{host_};
};

// Built on the first call and then shared, so setup runs once even though the library may enter a
// benchmark function several times to settle its iteration count.
OpenVenue& venue() {
  static OpenVenue v;
  return v;
}

void BM_GetBoard40OpenBills(benchmark::State& state) {
  auto& v = venue();
  // 43200 seconds is 12 hours, which takes noon back to Tehran midnight, the start of the board's
  // day.
  const std::string args = "{\"dayStart\":" + std::to_string(kNow - 43200) + "}";
  size_t bytes = 0;
  for (auto _ : state) bytes = v.call("get_board", args);
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetBoard40OpenBills)->Unit(benchmark::kMillisecond);

// Calls compute_bill directly, without the router or a JSON reply. The connection is opened
// outside the loop and so is not timed; DoNotOptimize keeps the otherwise unused amount from being
// optimised away.
void BM_ComputeLongBill(benchmark::State& state) {
  auto& v = venue();
  auto conn = db::open_connection(v.db_path());
  if (!conn) throw std::runtime_error(conn.error());
  for (auto _ : state) {
    auto bill = commands::compute_bill(*conn, v.long_bill(), kNow);
    if (!bill) throw std::runtime_error(bill.error());
    benchmark::DoNotOptimize(bill->play_amount);
  }
  state.counters["segments"] = kLongBillSegments;
}
BENCHMARK(BM_ComputeLongBill)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallyhub::bench

BENCHMARK_MAIN();
