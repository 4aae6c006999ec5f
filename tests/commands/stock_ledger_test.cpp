// The stock ledger over a long scripted mix of sales, removals, cancellations and refusals:
// every product's stock equals the sum of its movements, and equals what a simple model of
// the bills says is left on the shelf.
#include <map>
#include <vector>

#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

class StockLedgerTest : public BillFixture {
 protected:
  // A small deterministic generator, so a failure replays exactly.
  uint64_t seed = 0x2545F4914F6CDD1DULL;
  int64_t next(int64_t bound) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<int64_t>(seed % static_cast<uint64_t>(bound));
  }
  std::vector<int64_t> ids(const std::string& sql) {
    std::vector<int64_t> out;
    for (const std::string& line : split(rows(sql))) out.push_back(std::stoll(line));
    return out;
  }
  static std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
      out.push_back(text.substr(from, nl - from));
    return out;
  }
};

TEST_F(StockLedgerTest, StockIsTheSumOfItsMovementsAfterAnyMix) {
  const std::map<int64_t, int64_t> opening = [&] {
    std::map<int64_t, int64_t> m;
    for (const int64_t p : ids("SELECT id FROM products")) m[p] = stock(p);
    return m;
  }();
  int accepted = 0;
  int refused = 0;
  for (int step = 0; step < 300; ++step) {
    at(kT0 + step);
    const std::vector<int64_t> open = ids("SELECT id FROM sessions WHERE status IN ('running', 'paused', 'stopped')");
    const int64_t choice = next(10);
    commands::Response r;
    if (open.size() < 3 || choice == 0) {
      // Open a bill on a free station (there are eight).
      const std::vector<int64_t> free =
          ids("SELECT id FROM stations WHERE id NOT IN (SELECT station_id FROM sessions WHERE station_id IS NOT NULL "
              "AND status IN ('running', 'paused', 'stopped')) AND id <= 4");
      if (free.empty()) continue;
      const int64_t station = free[static_cast<size_t>(next(static_cast<int64_t>(free.size())))];
      r = h.raw(
          "start_session",
          json{{"input", {{"stationId", station}, {"modeId", station <= 2 ? 1 : 5}, {"limitKind", "open"}}}}.dump());
    } else if (choice <= 5) {
      // A list of one to three items, products mostly, some of them more than is left.
      json items = json::array();
      for (int64_t n = next(3) + 1; n > 0; --n)
        items.push_back(next(5) == 0 ? item("service", next(3) + 1, 1) : item("product", next(11) + 1, next(6) + 1));
      r = h.raw(
          "add_session_items",
          json{{"sessionId", open[static_cast<size_t>(next(static_cast<int64_t>(open.size())))]}, {"items", items}}
              .dump());
    } else if (choice <= 7) {
      // Remove any item, of an open bill or (refused) of a closed one.
      const std::vector<int64_t> items = ids("SELECT id FROM session_items");
      if (items.empty()) continue;
      r = h.raw("remove_session_item",
                json{{"itemId", items[static_cast<size_t>(next(static_cast<int64_t>(items.size())))]}}.dump());
    } else if (choice == 8) {
      const int64_t bill = open[static_cast<size_t>(next(static_cast<int64_t>(open.size())))];
      if (next(2) == 0) pay(bill, "cash", 1000);  // then the cancel is refused
      r = h.raw("cancel_session", json{{"sessionId", bill}}.dump());
    } else {
      // Settlement keeps the goods sold; marked directly, its own rules are not under test here.
      exec("UPDATE sessions SET status = 'settled', settled_at = " + std::to_string(kT0 + step) +
           " WHERE id = " + std::to_string(open[0]));
      continue;
    }
    (r.ok ? accepted : refused) += 1;

    // What is left on the shelf: the opening stock less every product item of a bill that was
    // not cancelled (removed items are gone, cancelled bills keep theirs but gave them back).
    std::map<int64_t, int64_t> expected = opening;
    for (const std::string& line :
         split(rows("SELECT i.product_id, i.quantity FROM session_items i JOIN sessions s ON s.id = i.session_id "
                    "WHERE i.kind = 'product' AND s.status <> 'cancelled'"))) {
      const size_t bar = line.find('|');
      expected[std::stoll(line.substr(0, bar))] -= std::stoll(line.substr(bar + 1));
    }
    std::map<int64_t, int64_t> shelf;
    for (const std::string& line :
         split(rows("SELECT p.id, p.stock, p.stock = COALESCE((SELECT SUM(quantity) FROM stock_movements m "
                    "WHERE m.product_id = p.id), 0) FROM products p"))) {
      const size_t a = line.find('|');
      const size_t b = line.rfind('|');
      ASSERT_EQ(line.substr(b + 1), "1") << "stock differs from its movements at step " << step << ": " << line;
      shelf[std::stoll(line.substr(0, a))] = std::stoll(line.substr(a + 1, b - a - 1));
    }
    ASSERT_EQ(shelf, expected) << "step " << step;
    for (const auto& [product, left] : shelf) ASSERT_GE(left, 0) << "step " << step << " product " << product;
  }
  // The script reached both sides: accepted changes and refusals (out of stock, closed bills, paid bills).
  EXPECT_GT(accepted, 50);
  EXPECT_GT(refused, 20);
  EXPECT_GT(h.scalar("SELECT COUNT(*) FROM stock_movements WHERE kind = 'return'"), 10);
}

}  // namespace
}  // namespace tallyhub::testing
