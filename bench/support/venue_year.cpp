/*
 * Fills a prepared database with pseudo-random venue history for the benchmarks and returns the
 * period it covers with counts of the rows written. Everything goes through one connection in one
 * transaction, and a failed call throws before the COMMIT. Stations, products and customers come
 * first because bills refer to them; a bill is then inserted before its segments, goods and
 * payments, which need its id, and its totals are updated last. All random choices draw from one
 * seeded engine, so adding, removing or reordering a draw changes all the data after it.
 */
#include "support/venue_year.hpp"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/database.hpp"

namespace tallyhub::bench {
namespace {

// 1404-01-01 00:00 at +03:30.
constexpr int64_t kYearStart = 1'742'502'600;
// Day starts are found by adding this length, so they stay at local midnight only while the offset
// remains +03:30.
constexpr int64_t kDay = 86'400;

// Unwraps a result or throws its error text. The if constexpr drops the value() line for
// Result<void>, which has nothing to return.
template <class T>
T check(Result<T> r) {
  if (!r) throw std::runtime_error(r.error());
  if constexpr (!std::is_void_v<T>) return std::move(r).value();
}

struct Tariff {
  int64_t hourly;
  int64_t special;
  bool special_enabled;
};

struct Product {
  int64_t id;
  std::string name;
  int64_t price;
  int64_t cost;
};

// Keeps one prepared statement per SQL text, so thousands of inserts do not parse the same SQL
// again. It holds the connection by reference, so the connection must outlive it.
class Writer {
 public:
  explicit Writer(const db::Connection& conn) : conn_(conn) {}

  // A linear search is enough for the few distinct texts used here. The reference points into a
  // vector that may reallocate when another text is added, so finish with it before calling
  // statement() or insert() again.
  db::Statement& statement(const std::string& sql) {
    for (auto& [text, st] : cache_)
      if (text == sql) return st;
    cache_.emplace_back(sql, check(conn_.prepare(sql)));
    return cache_.back().second;
  }

  template <class... Ts>
  int64_t insert(const std::string& sql, const Ts&... values) {
    auto& st = statement(sql);
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // comes before the bind.
    st.reset();
    st.bind_all(values...);
    check(st.run());
    // This is the new row's id only when sql is an INSERT, which is why the UPDATEs below use
    // statement() directly.
    return conn_.last_insert_rowid();
  }

 private:
  const db::Connection& conn_;
  std::vector<std::pair<std::string, db::Statement>> cache_;
};

}  // namespace

// Lets the environment replace the whole list with one size: {365, 730} becomes {90} when the
// variable is 90. Unset or empty keeps the list; text without a leading number reads as 0 and is
// refused.
std::vector<int> venue_days(std::vector<int> full) {
  const char* days = std::getenv("TALLYHUB_BENCH_DAYS");
  if (!days || !*days) return full;
  const int n = std::atoi(days);
  if (n < 1) throw std::runtime_error("TALLYHUB_BENCH_DAYS is a whole number of days, at least 1");
  return {n};
}

// Expects the starter rows to be present already. Later steps use station ids 1 to kStations and
// customer ids 1 to size.customers without looking them up, so the customers table should start
// empty and size.customers must be at least 1.
VenueYear generate_venue_year(const std::filesystem::path& db_path, unsigned seed, int days, VenueSize size) {
  auto conn = check(db::open_connection(db_path));
  check(conn.exec("BEGIN"));
  Writer w(conn);
  std::mt19937_64 rng(seed);
  // Both bounds are inclusive, and lo must not exceed hi.
  auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  auto chance = [&](int percent) { return uniform(1, 100) <= percent; };

  VenueYear v;
  v.end = kYearStart + 365 * kDay;
  // The end is fixed and the start moves back: 365 days begin at kYearStart, 730 days begin 365
  // days before it.
  v.start = v.end - days * kDay;

  // Thirty stations over the four starter types; the starter rows come first.
  const int64_t have = [&] {
    auto st = check(conn.prepare("SELECT COUNT(*) FROM stations"));
    check(st.step());
    return st.int64(0);
  }();
  // Only tops up to kStations. Type 1 + n % 4 for the station with id n + 1 follows the same
  // rotation as the tariff index (station - 1) % 4 used for its bills.
  for (int64_t n = have; n < kStations; ++n)
    w.insert("INSERT INTO stations (number, name, station_type_id, created_at) VALUES (?1, ?2, ?3, 0)", 100 + n,
             "ایستگاه " + std::to_string(n + 1), 1 + n % 4);
  const std::vector<Tariff> tariffs = {
      {100000, 120000, true}, {70000, 90000, true}, {90000, 90000, false}, {45000, 45000, false}};

  {
    // MAX over an empty table is NULL, so COALESCE gives 0. New codes continue after the highest
    // existing one and cannot collide with it.
    auto st = check(conn.prepare("SELECT COUNT(*), COALESCE(MAX(code), 0) FROM products"));
    check(st.step());
    const int64_t count = st.int64(0);
    const int64_t last_code = st.int64(1);
    for (int64_t n = count; n < size.products; ++n) {
      // Costs are whole thousands, so the 3/2 markup is exact: 5000 sells at 7500. Prices ending
      // in 500 are one reason bills need rounding.
      const int64_t cost = uniform(5, 60) * 1000;
      w.insert(
          "INSERT INTO products (code, name, category_id, cost_price, sale_price, stock, created_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0)",
          last_code + 1 + (n - count), "کالای " + std::to_string(n + 1), 1 + n % 3, cost, cost * 3 / 2, uniform(0, 40));
    }
  }
  std::vector<Product> products;
  {
    // Reads starter and generated products alike; the fixed order makes a drawn index mean the
    // same product on each run.
    auto st = check(conn.prepare("SELECT id, name, sale_price, cost_price FROM products ORDER BY id"));
    while (check(st.step())) products.push_back({st.int64(0), st.text(1), st.int64(2), st.int64(3)});
  }
  // Keeps the index draw in add_items valid, as an empty list would ask for a number between 0 and
  // -1.
  if (products.empty()) products.push_back({0, "چیپس", 35000, 22000});

  for (int c = 0; c < size.customers; ++c)
    w.insert("INSERT INTO customers (code, first_name, last_name, phone, created_at) VALUES (?1, ?2, ?3, ?4, 0)",
             100 + c, "مشتری", std::to_string(c), "0912" + std::to_string(1'000'000 + c));

  // ?4 fills both started_at and created_at. The amounts are bound before the goods exist, so a
  // settled bill is corrected by an UPDATE afterwards.
  const std::string bill_sql =
      "INSERT INTO sessions (station_id, customer_id, status, started_at, stopped_at, settled_at, play_seconds, "
      "play_amount, products_amount, services_amount, discount_amount, rounding_amount, total_amount, debt_amount, "
      "kind, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, ?11, ?12, ?13, 'play', ?4)";
  const std::string segment_sql =
      "INSERT INTO session_segments (session_id, station_id, station_name, mode_name, hourly_price, "
      "special_hourly_price, special_enabled, special_start_minute, special_end_minute, started_at, ended_at) "
      "VALUES (?1, ?2, ?3, 'یک نفره', ?4, ?5, ?6, 1080, 0, ?7, ?8)";
  const std::string item_sql =
      "INSERT INTO session_items (session_id, kind, product_id, service_id, name, unit_price, unit_cost, quantity, "
      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
  const std::string payment_sql =
      "INSERT INTO payments (session_id, method, amount, created_at) VALUES (?1, ?2, ?3, ?4)";
  const std::string wallet_sql =
      "INSERT INTO wallet_transactions (customer_id, amount, kind, method, session_id, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
  const std::string expense_sql =
      "INSERT INTO expenses (title, category, amount, spent_at, note, created_at, series_id, remind) "
      "VALUES (?1, ?2, ?3, ?4, '', ?4, ?5, 0)";

  // Adds the bill's goods; answers the products amount and the services amount.
  auto add_items = [&](int64_t bill, int64_t at, int64_t& products_amount, int64_t& services_amount) {
    // Zero lines is a normal outcome. The amounts are added to, not assigned, so callers must pass
    // them in as zero.
    const int64_t n = uniform(0, 3);
    for (int64_t i = 0; i < n; ++i) {
      const int64_t qty = uniform(1, 3);
      if (chance(80)) {
        const auto& p = products[static_cast<size_t>(uniform(0, static_cast<int64_t>(products.size()) - 1))];
        w.insert(item_sql, bill, "product", p.id, std::nullopt, p.name, p.price, p.cost, qty, at);
        products_amount += p.price * qty;
      } else {
        const int64_t service = uniform(1, 3);
        w.insert(item_sql, bill, "service", std::nullopt, service, "خدمت " + std::to_string(service), 15000, 0, qty,
                 at);
        services_amount += 15000 * qty;
      }
      ++v.items;
    }
  };

  // Payments of a settled bill: cash, card or wallet, a little debt now and then.
  auto settle_payments = [&](int64_t bill, std::optional<int64_t> customer, int64_t total, int64_t at, int64_t& debt) {
    debt = 0;
    int64_t rest = total;
    if (customer && chance(5)) {
      // Debt is halved with integer division and the rest taken by subtraction, so the two always
      // add up to the total. It needs a customer, because the debt is also written as a negative
      // wallet row.
      debt = rest / 2;
      rest -= debt;
      w.insert(wallet_sql, *customer, -debt, "debt", std::nullopt, bill, at);
      ++v.wallet_rows;
    }
    // A bill with nothing to pay, such as a counter sale that drew no goods, gets no payment row.
    if (rest <= 0) return;
    if (customer && chance(25)) {
      // A wallet payment takes two rows, the bill's payment and an equal negative amount in the
      // customer's wallet, so both tables agree.
      w.insert(payment_sql, bill, "wallet", rest, at);
      w.insert(wallet_sql, *customer, -rest, "payment", std::nullopt, bill, at);
      ++v.wallet_rows;
    } else {
      w.insert(payment_sql, bill, chance(60) ? "card" : "cash", rest, at);
    }
    ++v.payments;
  };

  for (int64_t day = v.start; day < v.end; day += kDay) {
    const bool last_day = day + kDay >= v.end;
    for (int station = 1; station <= kStations; ++station) {
      const auto& tariff = tariffs[static_cast<size_t>((station - 1) % 4)];
      const std::string name = "ایستگاه " + std::to_string(station);
      // Opens between 10:00 and 11:00. A bill begun just before 23:00 can run past midnight by a
      // little over two hours, still well before the next day's first bill on that station.
      int64_t t = day + 10 * 3600 + uniform(0, 3600);
      while (t < day + 23 * 3600) {
        const int64_t length = uniform(30, 180) * 60;
        std::optional<int64_t> customer;
        if (chance(40)) customer = uniform(1, size.customers);
        // On the last day a bill reaching 20:00 stays running. One that does not has stopped by
        // 20:10, and the next starts at most 90 minutes later, before 23:00, so every station ends
        // the history with one running bill.
        const bool open = last_day && t + length >= v.end - 4 * 3600;
        const bool cancelled = !open && chance(2);
        // Some bills pause once (two segments), a few move to the next station.
        std::vector<std::pair<int64_t, int64_t>> pieces;  // start, end
        const bool paused = chance(20);
        const int64_t end = t + length;
        if (paused) {
          // The pause adds 600 seconds without shortening play: a length of 3600 gives t to t+1800
          // and t+2400 to t+4200, still 3600 seconds played.
          pieces.push_back({t, t + length / 2});
          pieces.push_back({t + length / 2 + 600, end + 600});
        } else {
          pieces.push_back({t, end});
        }
        const bool moved = !paused && chance(3);
        const int64_t stopped = pieces.back().second;
        int64_t play_seconds = 0;
        __int128 sum = 0;
        for (const auto& [s, e] : pieces) {
          play_seconds += e - s;
          sum += static_cast<__int128>(tariff.hourly) * (e - s);
        }
        // The pieces are summed before a single division, and adding 1800 rounds to the nearest
        // unit: 70000 an hour for 1860 seconds is 130200000 / 3600 = 36166.67, stored as 36167.
        const int64_t play_amount = static_cast<int64_t>((sum + 1800) / 3600);
        const std::string status = open ? "running" : cancelled ? "cancelled" : "settled";
        // Cancelled bills keep a stop time but get no settle time, and like running ones they
        // store zero play and amounts.
        const int64_t bill = w.insert(bill_sql, static_cast<int64_t>(station), customer, status, t,
                                      open ? std::nullopt : std::optional<int64_t>(stopped),
                                      status == "settled" ? std::optional<int64_t>(stopped) : std::nullopt,
                                      status == "settled" ? play_seconds : 0, status == "settled" ? play_amount : 0,
                                      int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0});
        ++v.bills;
        for (size_t i = 0; i < pieces.size(); ++i) {
          const auto [s, e] = pieces[i];
          const bool last = i + 1 == pieces.size();
          // The modulo wraps the last station round to 1, so a move never names a station that
          // does not exist.
          const int64_t at_station = moved && last ? 1 + station % kStations : station;
          w.insert(segment_sql, bill, at_station, name, tariff.hourly, tariff.special,
                   static_cast<int64_t>(tariff.special_enabled), s,
                   open && last ? std::nullopt : std::optional<int64_t>(e));
          ++v.segments;
        }
        if (status == "settled") {
          int64_t products_amount = 0, services_amount = 0, debt = 0;
          add_items(bill, t + 600, products_amount, services_amount);
          const int64_t raw = play_amount + products_amount + services_amount;
          // Rounds up to the next 1000: raw 43667 gives 333 and a total of 44000. The outer modulo
          // makes an exact multiple give 0 instead of 1000.
          const int64_t rounding = (1000 - raw % 1000) % 1000;
          const int64_t total = raw + rounding;
          settle_payments(bill, customer, total, stopped, debt);
          // Runs after settle_payments because it stores the debt decided there. The parameters
          // are numbered, so the id is bound first although WHERE comes last.
          auto& st = w.statement(
              "UPDATE sessions SET products_amount=?2, services_amount=?3, rounding_amount=?4, total_amount=?5, "
              "debt_amount=?6 WHERE id=?1");
          st.reset();
          st.bind_all(bill, products_amount, services_amount, rounding, total, debt);
          check(st.run());
        }
        if (open) break;  // one open bill per station
        t = stopped + uniform(5, 90) * 60;
      }
    }
    // Counter sales, wallet charges and gifts of the day.
    for (int i = 0; i < 30; ++i) {
      const int64_t at = day + uniform(10 * 3600, 23 * 3600);
      const int64_t bill = w.insert(bill_sql, std::nullopt, std::nullopt, "settled", at, at, at, int64_t{0}, int64_t{0},
                                    int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0});
      ++v.bills;
      int64_t products_amount = 0, services_amount = 0, debt = 0;
      add_items(bill, at, products_amount, services_amount);
      // With no customer there can be no debt or wallet payment, and the total is not rounded, so
      // the UPDATE below leaves those columns at zero.
      settle_payments(bill, std::nullopt, products_amount + services_amount, at, debt);
      auto& st = w.statement("UPDATE sessions SET products_amount=?2, services_amount=?3, total_amount=?4 WHERE id=?1");
      st.reset();
      st.bind_all(bill, products_amount, services_amount, products_amount + services_amount);
      check(st.run());
    }
    for (int i = 0; i < 20; ++i) {
      const int64_t at = day + uniform(10 * 3600, 23 * 3600);
      const int64_t customer = uniform(1, size.customers);
      w.insert(wallet_sql, customer, uniform(1, 20) * 50000, "charge", chance(50) ? "cash" : "card", std::nullopt, at);
      ++v.wallet_rows;
      if (chance(30)) {
        w.insert(wallet_sql, customer, int64_t{20000}, "gift", std::nullopt, std::nullopt, at);
        ++v.wallet_rows;
      }
    }
  }

  // Monthly series written ahead (rent, salaries, bills) and some single expenses.
  for (const auto& [title, amount] :
       {std::pair{"اجاره", 90'000'000}, std::pair{"حقوق", 60'000'000}, std::pair{"قبض برق", 8'000'000}}) {
    std::optional<int64_t> series;
    for (int m = 0; m < 12; ++m) {
      // Counts back from the end at noon, 30 days for m = 0 and 360 for m = 11, whatever the value
      // of days.
      const int64_t id = w.insert(expense_sql, std::string(title), std::string("قبوض"), int64_t{amount},
                                  v.end - (m + 1) * 30 * kDay + 12 * 3600, series);
      if (!series) {
        series = id;
        // The first row's id names the series, and it is known only after the insert, so that row
        // is updated to point at itself; the other eleven receive the id directly.
        check(conn.exec("UPDATE expenses SET series_id=id WHERE id=" + std::to_string(id)));
      }
      ++v.expenses;
    }
  }
  for (int i = 0; i < 200; ++i) {
    w.insert(expense_sql, std::string("تعمیرات"), std::string("تعمیرات"), uniform(1, 50) * 100000,
             v.end - uniform(1, 365) * kDay + 12 * 3600, std::optional<int64_t>{});
    ++v.expenses;
  }
  // No ANALYZE: the file gets statistics only the way the program's own files do.
  check(conn.exec("COMMIT"));
  return v;
}

}  // namespace tallyhub::bench
