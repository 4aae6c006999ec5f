// Writes a year of a 30-station venue into a data folder the program can open:
//   tallyhub-venue-year DATA_DIR
// The year is written in the Asia/Tehran zone, as the benchmarks write it.
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>

#include "database/database.hpp"
#include "support/venue_year.hpp"

int main(int argc, char** argv) {
  using namespace tallyhub;
  if (argc != 2) {
    std::cerr << "usage: tallyhub-venue-year DATA_DIR\n";
    return 2;
  }
  setenv("TZ", "Asia/Tehran", 1);
  tzset();
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir / "backups", ec);
  const auto db_path = dir / std::string(db::kDatabaseFileName);
  if (auto r = db::prepare_database(db_path); !r) {
    std::cerr << r.error() << "\n";
    return 1;
  }
  try {
    const bench::VenueYear v = bench::generate_venue_year(db_path);
    std::cout << "{\"start\":" << v.start << ",\"end\":" << v.end << ",\"bills\":" << v.bills
              << ",\"segments\":" << v.segments << ",\"expenses\":" << v.expenses << "}\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
