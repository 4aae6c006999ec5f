#pragma once
// A year of a busy venue for the report benchmarks: 30 stations played most of the day,
// counter sales, wallet charges and gifts, debts and monthly expenses, written straight into
// the tables of a prepared database.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tallyhub::bench {

struct VenueYear {
  int64_t start = 0;  // local midnight that opens the year
  int64_t end = 0;    // start + 365 days; "now" for the reports
  int64_t bills = 0;
  int64_t segments = 0;
  int64_t items = 0;
  int64_t payments = 0;
  int64_t wallet_rows = 0;
  int64_t expenses = 0;
};

inline constexpr int kStations = 30;

// How many members and products the venue has; products below the count are added after the
// starter ones (0 keeps only those).
struct VenueSize {
  int customers = 2'000;
  int products = 0;
};

// Fills the prepared database at `db_path` (time zone as set in TZ) with `days` days of history
// ending where a year from the start ends; the same seed gives the same venue. Throws
// std::runtime_error on a store failure.
// The days of history a benchmark runs at: `full`, unless TALLYHUB_BENCH_DAYS names one small
// venue for a quick run that only shows the program still runs to its end.
std::vector<int> venue_days(std::vector<int> full);

VenueYear generate_venue_year(const std::filesystem::path& db_path, unsigned seed = 42, int days = 365,
                              VenueSize size = {});

}  // namespace tallyhub::bench
