// The raw money rows of a period: settled bills, bill payments, wallet ledger rows and expenses.
#include <gtest/gtest.h>

#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

// One day in seconds, 1 750 000 000 to 1 750 086 400. The start belongs to the period and the end
// does not.
constexpr int64_t kFrom = 1'750'000'000;
constexpr int64_t kTo = kFrom + 86'400;

// Members are built in the order they stand here: the clock is set before the harness exists, and
// db comes last because it is built from h.
class FinanceRowsTest : public ::testing::Test {
 protected:
  // Without arguments this asks for the whole day. The reply is parsed, so tests that need the
  // exact text or its digits call h.raw instead.
  json rows(int64_t from = kFrom, int64_t to = kTo) { return h.call("get_finance_rows", {{"from", from}, {"to", to}}); }
  ScopedClock clock{kTo + 1000};
  CommandHarness h;
  BillRows db{h};
};

// A period holds the times with from <= t < to. Each of the four instants gets one row in each of
// the four lists, so a list with a wrong bound shows three rows or a wrong time.
TEST_F(FinanceRowsTest, EachListKeepsTheHalfOpenPeriod) {
  const int64_t customer = db.customer(100, "علی");
  // Rows at from − 1, from, to − 1 and to: only the middle two belong to the period.
  for (const int64_t at : {kFrom - 1, kFrom, kTo - 1, kTo}) {
    const int64_t bill = db.bill({.settled_at = at, .total_amount = at - kFrom});
    db.payment(bill, "cash", 1000, at);
    db.wallet(customer, 500, "charge", "card", at);
    // Expenses are saved through their own command, with spentAt given, so the row is placed by
    // that time and not by the clock, which stands 1000 s after the period.
    h.call("save_expense", {{"input", {{"title", "x"}, {"amount", 1}, {"spentAt", at}}}});
  }
  const auto r = rows();
  // Takes one time column out of a list in reply order, so the comparisons below check the sorting
  // as well as which rows were selected.
  auto times = [&](const char* list, const char* key) {
    std::vector<int64_t> out;
    for (const auto& row : r[list]) out.push_back(row[key]);
    return out;
  };
  EXPECT_EQ(times("sales", "settledAt"), (std::vector<int64_t>{kFrom, kTo - 1}));
  EXPECT_EQ(times("payments", "at"), (std::vector<int64_t>{kFrom, kTo - 1}));
  EXPECT_EQ(times("wallet", "at"), (std::vector<int64_t>{kFrom, kTo - 1}));
  EXPECT_EQ(times("expenses", "spentAt"), (std::vector<int64_t>{kTo - 1, kFrom}));  // newest first
}

TEST_F(FinanceRowsTest, SalesAreSettledBillsWithStoredFiguresAndProductCost) {
  // The figures add up as on a real bill: 80000 + 70000 + 20000 − 5000 + 1000 = 166000, of which
  // 6000 is left as debt.
  const int64_t play = db.bill({.settled_at = kFrom + 10,
                                .play_seconds = 3600,
                                .play_amount = 80000,
                                .products_amount = 70000,
                                .services_amount = 20000,
                                .discount_amount = 5000,
                                .rounding_amount = 1000,
                                .total_amount = 166000,
                                .debt_amount = 6000});
  // Two pieces at a cost of 22000 give the productsCost of 44000 expected below. Counting the
  // service line too would give 53000.
  db.item(play, "product", 1, std::nullopt, "چیپس", 35000, 22000, 2);
  db.item(play, "service", std::nullopt, 1, "دسته اضافه", 20000, 9000, 1);  // a service's cost is not product cost
  // A bill without a station is what the reply marks as isCounter.
  const int64_t counter =
      db.bill({.station_id = std::nullopt, .settled_at = kFrom + 20, .products_amount = 25000, .total_amount = 25000});
  db.item(counter, "product", 5, std::nullopt, "نوشابه", 25000, 14000, 1);
  db.bill({.settled_at = kFrom + 30, .rental_amount = 1200000, .total_amount = 1200000, .kind = "rental"});
  // This bill has no item lines at all. Its product cost must still come back as 0, although an
  // SQL SUM over no rows is NULL.
  db.bill({.settled_at = kFrom + 40, .services_amount = 10000, .total_amount = 10000});
  // Neither open nor cancelled bills are sales, whatever their settled_at says.
  db.bill({.status = "cancelled", .settled_at = kFrom + 50});
  db.bill({.status = "stopped", .station_id = 2, .settled_at = kFrom + 60});

  const auto sales = rows()["sales"];
  // Six bills went in and four may come out. The check is fatal because the lines below index into
  // the list.
  ASSERT_EQ(sales.size(), 4u);
  // The whole object is compared, so a missing, renamed or additional key fails here too. The
  // later rows check only what sets them apart.
  EXPECT_EQ(sales[0], (json{{"settledAt", kFrom + 10},
                            {"isCounter", false},
                            {"playSeconds", 3600},
                            {"playAmount", 80000},
                            {"productsAmount", 70000},
                            {"productsCost", 44000},
                            {"servicesAmount", 20000},
                            {"rentalAmount", 0},
                            {"discountAmount", 5000},
                            {"roundingAmount", 1000},
                            {"totalAmount", 166000},
                            {"debtAmount", 6000}}));
  EXPECT_EQ(sales[1]["isCounter"], true);
  EXPECT_EQ(sales[1]["playSeconds"], 0);
  EXPECT_EQ(sales[1]["productsCost"], 14000);
  EXPECT_EQ(sales[2]["isCounter"], false);
  EXPECT_EQ(sales[2]["rentalAmount"], 1200000);
  EXPECT_EQ(sales[3]["productsCost"], 0);

  // The order of the four lists is part of the reply, and comparing vectors fails if they arrive
  // in another order.
  const auto keys = reply_keys(h, "get_finance_rows", json{{"from", kFrom}, {"to", kTo}}.dump());
  EXPECT_EQ(keys, (std::vector<std::string>{"sales", "payments", "wallet", "expenses"}));
}

TEST_F(FinanceRowsTest, WalletPaymentShowsOnBothSides) {
  const int64_t customer = db.customer(100, "سارا");
  db.exec("UPDATE customers SET active=0");  // a deactivated customer's rows still count
  // The 50000 is covered by 30000 from the wallet, 10000 by card and 10000 as debt. Both payments
  // lie before settled_at, which shows that a payment is dated by its own time and not by the
  // bill's.
  const int64_t bill = db.bill({.customer_id = customer, .settled_at = kFrom + 100, .total_amount = 50000});
  db.payment(bill, "wallet", 30000, kFrom + 90);
  // The counterpart of the wallet payment above: +30000 among the payments is −30000 in the
  // ledger, at the same second. Whoever adds up both lists has to keep this pair in mind.
  db.wallet(customer, -30000, "payment", std::nullopt, kFrom + 90);
  db.payment(bill, "card", 10000, kFrom + 95);
  db.wallet(customer, -10000, "debt", std::nullopt, kFrom + 100);
  // The charge and the gift share one second, and the expected list keeps them in the order they
  // were inserted.
  db.wallet(customer, 200000, "charge", "cash", kFrom + 200);
  db.wallet(customer, 20000, "gift", std::nullopt, kFrom + 200);
  // A prepayment on a running bill counts when it was taken; a cancelled bill's payment never.
  const int64_t running = db.bill({.status = "running", .station_id = 2});
  db.payment(running, "cash", 7000, kFrom + 300);
  const int64_t cancelled = db.bill({.status = "cancelled", .station_id = 3});
  db.payment(cancelled, "cash", 9000, kFrom + 300);

  const auto r = rows();
  EXPECT_EQ(r["payments"], (json{{{"at", kFrom + 90}, {"kind", "wallet"}, {"method", "wallet"}, {"amount", 30000}},
                                 {{"at", kFrom + 95}, {"kind", "card"}, {"method", "card"}, {"amount", 10000}},
                                 {{"at", kFrom + 300}, {"kind", "cash"}, {"method", "cash"}, {"amount", 7000}}}));
  // Ledger rows keep their sign, and a row stored without a method answers null instead of leaving
  // the key out.
  EXPECT_EQ(r["wallet"], (json{{{"at", kFrom + 90}, {"kind", "payment"}, {"method", nullptr}, {"amount", -30000}},
                               {{"at", kFrom + 100}, {"kind", "debt"}, {"method", nullptr}, {"amount", -10000}},
                               {{"at", kFrom + 200}, {"kind", "charge"}, {"method", "cash"}, {"amount", 200000}},
                               {{"at", kFrom + 200}, {"kind", "gift"}, {"method", nullptr}, {"amount", 20000}}}));
}

TEST_F(FinanceRowsTest, EmptyOrInvertedPeriodAnswersFourEmptyListsInOrder) {
  db.bill({.settled_at = kFrom});
  // In turn: a period after the bill, an inverted one, and one with from equal to to. The last
  // starts exactly on the bill's settled_at and still selects nothing, since no time is both >=
  // kFrom and < kFrom.
  for (const auto& [from, to] : {std::pair{kTo + 5, kTo + 10}, std::pair{kTo, kFrom}, std::pair{kFrom, kFrom}}) {
    // The raw text shows that an empty list is written as [] and that the keys keep their order.
    const auto r = h.raw("get_finance_rows", json{{"from", from}, {"to", to}}.dump());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, R"({"sales":[],"payments":[],"wallet":[],"expenses":[]})");
  }
}

TEST_F(FinanceRowsTest, AProductCostBeyond64BitsIsReportedExactly) {
  const int64_t bill = db.bill({.settled_at = kFrom});
  // INT64_MAX / 2 rounds down to 4611686018427387903. One piece fits into 64 signed bits, but
  // three exceed 9223372036854775807, so a cost summed in int64_t would overflow.
  db.item(bill, "product", 1, std::nullopt, "x", 1, INT64_MAX / 2, 3);
  const commands::Response reply =
      h.raw("get_finance_rows", R"({"from":)" + std::to_string(kFrom) + R"(,"to":)" + std::to_string(kTo) + "}");
  ASSERT_TRUE(reply.ok) << reply.text;
  // 3 × (2^62 − 1), past 64 bits.
  EXPECT_NE(reply.text.find("\"productsCost\":13835058055282163709,"), std::string::npos) << reply.text;
  // A period bound has to be an integer; 1.5 is refused and not rounded.
  EXPECT_FALSE(h.call_error("get_finance_rows", {{"from", kFrom}, {"to", 1.5}}).empty());
}

}  // namespace
}  // namespace tallyhub::testing
