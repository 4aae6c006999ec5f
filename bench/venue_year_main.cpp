// Writes a year of a 30-station venue into a data folder the program can open:
//   tallyhub-venue-year DATA_DIR [DAYS CUSTOMERS PRODUCTS]
// (by default a year, 2 000 customers and the starter products). The history is written in the
// Asia/Tehran zone, as the benchmarks write it.
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>

#include "database/database.hpp"
#include "support/venue_year.hpp"

int main(int argc, char** argv) {
  using namespace tallyhub;
  if (argc != 2 && argc != 5) {
    std::cerr << "usage: tallyhub-venue-year DATA_DIR [DAYS CUSTOMERS PRODUCTS]\n";
    return 2;
  }
  int days = 365;
  bench::VenueSize size;
  if (argc == 5) {
    days = std::atoi(argv[2]);
    size.customers = std::atoi(argv[3]);
    size.products = std::atoi(argv[4]);
    if (days < 1 || days > 365 || size.customers < 1 || size.products < 0) {
      std::cerr << "DAYS is 1 to 365, CUSTOMERS at least 1, PRODUCTS at least 0\n";
      return 2;
    }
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
    const bench::VenueYear v = bench::generate_venue_year(db_path, 42, days, size);
    std::cout << "{\"start\":" << v.start << ",\"end\":" << v.end << ",\"bills\":" << v.bills
              << ",\"segments\":" << v.segments << ",\"expenses\":" << v.expenses << "}\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
