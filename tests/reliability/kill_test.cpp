// A stream of mixed writes through the command-line tool, many of them killed at a random moment
// (fixed seed). After every kill the database must be whole: integrity, the stock and wallet
// ledgers, one open bill per station, paid + debt = total, and every answered success present.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "commands/json.hpp"
#include "database/database.hpp"
#include "reliability/cli_process.hpp"

namespace tallyhub::testing {
namespace {

namespace fs = std::filesystem;
using commands::json;

// Returns the first column of each result row as text, in the order the query yields them. A
// failed prepare or step throws, so a query error can't pass for an empty result.
std::vector<std::string> rows(const db::Connection& conn, const std::string& sql) {
  std::vector<std::string> out;
  auto st = conn.prepare(sql);
  if (!st) throw std::runtime_error(st.error());
  while (true) {
    auto row = st->step();
    if (!row) throw std::runtime_error(row.error());
    if (!*row) return out;
    out.push_back(st->text(0));
  }
}

// For queries that yield a number: no row makes at(0) throw, and text that isn't a number makes
// stoll throw. COUNT(*) without GROUP BY gives one row even on an empty table.
int64_t scalar(const db::Connection& conn, const std::string& sql) { return std::stoll(rows(conn, sql).at(0)); }

// What the answered calls promise: each must be in the database whatever was killed later.
struct Promised {
  std::set<int64_t> bills;
  std::set<int64_t> settled;
  // Counts answered successes, a lower bound for the table; charges_tried is the upper bound. A
  // killed charge may have committed before the signal, so either result is right for it.
  int64_t charges = 0;
  int64_t charges_tried = 0;
  int64_t restocks = 0;
  int64_t restocks_tried = 0;
};

// Runs after the process has been waited for, so no writer is alive. The ASSERT leaves only this
// function, which is why the calling loop tests for failures itself.
void check_whole(const fs::path& db_path, const Promised& p, const std::string& when) {
  SCOPED_TRACE(when);
  auto opened = db::open_connection(db_path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  const db::Connection& conn = *opened;
  // SQLite answers with the single row "ok" or with one row per problem, so the whole list is
  // compared.
  EXPECT_EQ(rows(conn, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_TRUE(rows(conn, "SELECT \"table\" FROM pragma_foreign_key_check").empty());
  // Without COALESCE a product with no movements would compare its stock with NULL, and the WHERE
  // would silently skip it.
  EXPECT_EQ(scalar(conn,
                   "SELECT COUNT(*) FROM products p WHERE p.stock <> "
                   "COALESCE((SELECT SUM(quantity) FROM stock_movements m WHERE m.product_id = p.id), 0)"),
            0)
      << "stock = Σ movements";
  // The two tables carry opposite signs: a wallet payment of 1000 is 1000 in payments and -1000 in
  // wallet_transactions, hence the minus before each ledger sum.
  EXPECT_EQ(scalar(conn,
                   "SELECT COUNT(*) FROM sessions s WHERE "
                   "COALESCE((SELECT SUM(amount) FROM payments WHERE session_id = s.id AND method = 'wallet'), 0) <> "
                   "-COALESCE((SELECT SUM(amount) FROM wallet_transactions w "
                   "WHERE w.session_id = s.id AND w.kind = 'payment'), 0) "
                   "OR s.debt_amount <> -COALESCE((SELECT SUM(amount) FROM wallet_transactions w "
                   "WHERE w.session_id = s.id AND w.kind = 'debt'), 0)"),
            0)
      << "the wallet ledger holds every wallet payment and debt of the bills";
  // Bills without a station are left out because GROUP BY would gather them all in one NULL group
  // and report a clash.
  EXPECT_EQ(scalar(conn,
                   "SELECT COUNT(*) FROM (SELECT station_id FROM sessions WHERE station_id IS NOT NULL AND "
                   "status IN ('running', 'paused', 'stopped') GROUP BY station_id HAVING COUNT(*) > 1)"),
            0)
      << "one open bill per station";
  EXPECT_EQ(scalar(conn,
                   "SELECT COUNT(*) FROM sessions s WHERE status = 'settled' AND total_amount <> debt_amount + "
                   "COALESCE((SELECT SUM(amount) FROM payments WHERE session_id = s.id), 0)"),
            0)
      << "paid + debt = total";
  for (int64_t id : p.bills)
    EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM sessions WHERE id = " + std::to_string(id)), 1);
  for (int64_t id : p.settled)
    EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM sessions WHERE status = 'settled' AND id = " + std::to_string(id)), 1)
        << "settled bill " << id;
  // The count covers the whole table, so the warm-up charges are in both bounds. With 5 of those,
  // then 3 tries of which 1 was killed, 7 or 8 rows pass.
  const int64_t charges = scalar(conn, "SELECT COUNT(*) FROM wallet_transactions WHERE kind = 'charge'");
  EXPECT_GE(charges, p.charges);
  EXPECT_LE(charges, p.charges_tried);
  const int64_t restocks = scalar(conn, "SELECT COUNT(*) FROM stock_movements WHERE kind = 'purchase'");
  EXPECT_GE(restocks, p.restocks);
  EXPECT_LE(restocks, p.restocks_tried);
}

TEST(KillTest, KilledWritersNeverLeaveAHalfDoneChange) {
  const fs::path dir = fs::temp_directory_path() / ("tallyhub-kill-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path db_path = dir / "tallyhub.db";
  int64_t now = 1700000000;
  ASSERT_TRUE(run_cli(dir, now, "get_game_settings").ok());
  const CliOutcome made = run_cli(dir, now, "save_customer", R"({"input":{"firstName":"Sara"}})");
  ASSERT_TRUE(made.ok()) << made.err;
  const int64_t customer = std::stoll(made.out);

  // Stations with a mode of their own type, and the products with their prices.
  std::map<int64_t, int64_t> mode_of_type, station_mode;
  for (const json& t : json::parse(run_cli(dir, now, "list_station_types").out))
    if (!t["modes"].empty()) mode_of_type[t["id"]] = t["modes"][0]["id"];
  // A station whose type has no modes is left out, so start_session is asked only for a mode that
  // belongs to the station's type.
  for (const json& s : json::parse(run_cli(dir, now, "list_stations").out))
    if (mode_of_type.count(s["stationTypeId"])) station_mode[s["id"]] = mode_of_type[s["stationTypeId"]];
  std::map<int64_t, int64_t> price;
  for (const json& p : json::parse(run_cli(dir, now, "list_products").out)) price[p["id"]] = p["salePrice"];
  // Also guards pick, whose size() - 1 would wrap around on an empty map.
  ASSERT_GE(station_mode.size(), 2u);
  ASSERT_GE(price.size(), 2u);

  // The seed fixes the generator, not the whole run: the delay range follows measured times, and
  // the bills to choose from depend on which killed writes had committed.
  std::mt19937 random(20261216);
  auto pick = [&](const auto& m) {
    auto it = m.begin();
    std::advance(it, std::uniform_int_distribution<size_t>(0, m.size() - 1)(random));
    return *it;
  };
  // Read from the database rather than from promised.bills, because a killed start_session may
  // have left a bill whose id was never answered.
  auto open_bills = [&] {
    auto conn = db::open_connection(db_path);
    std::vector<int64_t> ids;
    for (const std::string& id : rows(*conn, "SELECT id FROM sessions WHERE status IN ('running','paused','stopped')"))
      ids.push_back(std::stoll(id));
    return ids;
  };

  Promised promised;
  // Kills land anywhere within a write's usual life, measured here on this machine and kept up to
  // date from the runs that finish: a machine whose load falls mid-run would otherwise see most
  // kills arrive after the write has ended.
  std::deque<std::chrono::microseconds> lives;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const CliOutcome r = run_cli(
        dir, now, "charge_wallet",
        json{{"customerId", customer}, {"amount", 1}, {"giftAmount", 0}, {"method", "cash"}, {"note", ""}}.dump());
    ASSERT_TRUE(r.ok()) << r.err;
    ++promised.charges;
    ++promised.charges_tried;
    lives.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
  }
  // The median, so one slow run doesn't stretch the range: with 5 lives it is the third smallest,
  // with 9 the fifth. A copy is sorted because lives must stay in order of age for pop_front.
  const auto usual_life = [&] {
    std::vector<std::chrono::microseconds> sorted(lives.begin(), lives.end());
    std::sort(sorted.begin(), sorted.end());
    return static_cast<int>(sorted[sorted.size() / 2].count());
  };
  int kills = 0;
  const int operations = 150;
  for (int step = 0; step < operations; ++step) {
    now += 97;
    const int kind = std::uniform_int_distribution<int>(0, 6)(random);
    const auto [product, product_price] = pick(price);
    const std::vector<int64_t> bills = open_bills();
    // With no open bill the id is 0; the command still runs, and a refusal with status 1 is
    // accepted below.
    const int64_t bill = bills.empty() ? 0 : bills[std::uniform_int_distribution<size_t>(0, bills.size() - 1)(random)];
    std::string command, args;
    switch (kind) {
      case 0: {
        // The station is drawn whether or not it already has an open bill, so second bills get
        // requested too, which the one-bill check covers.
        const auto [station, mode] = pick(station_mode);
        command = "start_session";
        args =
            json{{"input", {{"stationId", station}, {"modeId", mode}, {"limitKind", "open"}, {"customerId", customer}}}}
                .dump();
        break;
      }
      case 1:
        command = "add_session_items";
        args =
            json{{"sessionId", bill}, {"items", {{{"kind", "product"}, {"refId", product}, {"quantity", 1}}}}}.dump();
        break;
      case 2:
        command = "settle_session";
        args = json{{"sessionId", bill},
                    {"input",
                     {{"discountAmount", 0},
                      {"payments", {{{"method", "cash"}, {"amount", 1000}}}},
                      {"applyRounding", true},
                      {"leaveDebt", true}}}}
                   .dump();
        break;
      case 3:
        command = "counter_sale";
        args = json{{"input",
                     {{"customerId", customer},
                      {"items", {{{"kind", "product"}, {"refId", product}, {"quantity", 1}}}},
                      {"settle",
                       {{"discountAmount", 0},
                        {"payments", {{{"method", "cash"}, {"amount", product_price}}}},
                        {"applyRounding", false},
                        {"leaveDebt", false}}}}}}
                   .dump();
        break;
      case 4:
        command = "charge_wallet";
        args = json{{"customerId", customer}, {"amount", 5000}, {"giftAmount", 500}, {"method", "cash"}, {"note", ""}}
                   .dump();
        // Counted before the run starts, since a killed charge may still be in the table.
        ++promised.charges_tried;
        break;
      case 5:
        command = "restock_product";
        args = json{{"productId", product}, {"quantity", 3}, {"unitCost", 100}, {"note", ""}}.dump();
        ++promised.restocks_tried;
        break;
      default:
        command = "add_session_payment";
        args = json{{"sessionId", bill}, {"payment", {{"method", "wallet"}, {"amount", 1000}}}}.dump();
        break;
    }
    // Whether to kill and when are both drawn at every step, even if the delay goes unused.
    const bool kill = std::bernoulli_distribution(0.5)(random);
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, usual_life())(random));
    const auto started = std::chrono::steady_clock::now();
    CliProcess process(dir, now, command, args, dir.parent_path() / (dir.filename().string() + "-run"));
    const CliOutcome r = kill ? process.finish(delay) : process.finish();
    // Status 1 is an ordinary refusal. Death by a signal other than SIGKILL gives killed = false
    // and status -1, and fails here.
    ASSERT_TRUE(r.killed || r.status == 0 || r.status == 1) << command << ": " << r.err;
    if (r.killed) {
      ++kills;
    } else if (!kill) {
      // Only runs with no kill planned are timed: finish(delay) sleeps the full delay even if the
      // process ends sooner, so it would measure the delay instead.
      lives.push_back(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started));
      if (lives.size() > 9) lives.pop_front();
    }
    // A run that ended before its planned signal counts as answered too. A killed one never does,
    // whatever it had committed.
    if (r.ok()) {
      if (command == "start_session" || command == "counter_sale") promised.bills.insert(std::stoll(r.out));
      if (command == "settle_session") promised.settled.insert(bill);
      if (command == "charge_wallet") ++promised.charges;
      if (command == "restock_product") ++promised.restocks;
    } else if (!r.killed) {
      // Refusals are fine, but an earlier kill must not leave the next command a stuck lock or a
      // damaged file.
      EXPECT_EQ(r.err.find("locked"), std::string::npos) << command << ": " << r.err;
      EXPECT_EQ(r.err.find("malformed"), std::string::npos) << command << ": " << r.err;
    }
    if (r.killed) check_whole(db_path, promised, "after killing " + command + " at step " + std::to_string(step));
    // Stops at the first bad step, so the trace names the kill that caused it and later writes
    // don't blur the state.
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
  check_whole(db_path, promised, "at the end");
  // 150 / 8 is 18, so at least 19 kills are needed; about 75 are planned, and some arrive after
  // the process has ended.
  EXPECT_GT(kills, operations / 8) << "the run killed writers";
  // The five warm-up charges are in this sum, so at least six more successes must come from the
  // loop.
  EXPECT_GT(promised.bills.size() + promised.charges + promised.restocks, 10u) << "and let others finish";
  // Not reached when an ASSERT in this test body fails, so the directory then stays for
  // inspection.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tallyhub::testing
