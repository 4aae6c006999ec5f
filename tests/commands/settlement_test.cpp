// Settlement through the router: one table of cases over a play bill of 100 000 toman
// (4 000 s at 90 000 an hour), each checked for what it stores on success and for leaving the
// bill exactly as it was on a refusal; then stopped and closed bills and the quote.
#include <gtest/gtest.h>

#include <optional>

#include "commands/game_settings.hpp"
#include "commands/session_states.hpp"
#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

constexpr int64_t kStart = 1'767'254'400;  // 2026-01-01 08:00 UTC, outside any special hours
constexpr int64_t kSettle = kStart + 4'000;
constexpr int64_t kBilliard = 5;  // station of type 3, mode 9 "ساعتی" at 90 000 an hour
constexpr int64_t kHourly = 9;

// Builds the input of settle_session. The defaults describe the simplest case: nothing paid,
// rounding asked for and no debt allowed. A braced list of pay() records becomes a JSON array.
json settle_input(int64_t discount, json payments = json::array(), bool rounding = true, bool debt = false) {
  return json{{"payments", std::move(payments)},
              {"discountAmount", discount},
              {"applyRounding", rounding},
              {"leaveDebt", debt}};
}

// Adds rounding settings and a ready play bill to the shared fixture. The clock is moved by hand,
// so the length of a play is exactly the distance between two clock.set calls, whatever the test's
// real running time.
class SettlementTest : public BillFixture {
 protected:
  SettlementTest() : BillFixture(kStart) {}

  // Starts from a default GameSettings and changes only the two rounding fields. ASSERT_TRUE
  // returns from the function it stands in, so it needs a void function, and a failure ends this
  // helper, not the calling test.
  void settings(int64_t step, const std::string& mode) {
    commands::GameSettings s;
    s.rounding_step = step;
    s.rounding_mode = mode;
    ASSERT_TRUE(commands::store_game_settings(conn, s).ok());
  }
  // A running bill on the billiard table opened at kStart; the clock is left at kSettle.
  int64_t play_bill(std::optional<int64_t> customer_id = std::nullopt, std::optional<int64_t> duration = std::nullopt,
                    int64_t prepay = 0) {
    // An earlier bill may have left the clock later, so it goes back before the start; otherwise
    // the play would not be 4 000 s long.
    clock.set(kStart);
    json input = {{"stationId", kBilliard}, {"modeId", kHourly}, {"limitKind", duration ? "duration" : "open"}};
    if (duration) input["limitValue"] = *duration;
    if (customer_id) input["customerId"] = *customer_id;
    const int64_t id = h.call("start_session", {{"input", input}}).get<int64_t>();
    // The prepayment is taken while the clock is still at the start, so it is already on the bill
    // when the settlement comes.
    if (prepay > 0) h.call("add_session_payment", {{"sessionId", id}, {"payment", pay("cash", prepay)}});
    clock.set(kSettle);
    return id;
  }
};

// Every case opens its own bill on the same station, which makes the end of each round matter: a
// settled bill frees the station by itself, a refused one has to be closed by hand.
TEST_F(SettlementTest, CasesStoreTheFiguresOrLeaveTheBillUntouched) {
  // Cases name only the fields that differ from these defaults. The designated initializers must
  // follow the order of declaration, so a new field belongs where the cases below can still list
  // it in order.
  struct Case {
    const char* name;
    json input;
    int64_t prepay = 0;
    bool with_customer = false;
    std::optional<int64_t> duration;
    // With step 1000 and mode up, a bill of 100 000 is already a multiple of the step, so rounding
    // shows only in cases whose discount moves it off.
    int64_t step = 1000;
    const char* mode = "up";
    std::string error;  // empty: the settlement succeeds with the figures below
    // The total is play minus discount plus rounding: 100 000 - 600 = 99 400 rounds up to 100 000
    // with rounding 600, or down to 99 000 with rounding -400.
    int64_t total = 0;
    int64_t rounding = 0;
    int64_t debt = 0;
    int64_t play = 100000;
  };
  // With a limit of 3 600 s the play runs 400 s over. Waiving that leaves 3 600 s at 90 000 an
  // hour, which is 90 000; keeping it adds 10 000 and gives the full 100 000.
  json waived = settle_input(0, {pay("cash", 90000)});
  waived["waiveOvertime"] = true;
  json kept = settle_input(0, {pay("cash", 100000)});
  kept["waiveOvertime"] = false;
  // Even an amount of 1 is refused, since this is a play bill.
  json deposit = settle_input(0, {pay("cash", 100000)});
  deposit["depositApplied"] = 1;

  // Left after a prepayment of 30 000 and 60 000 in cash: 100 000 - 90 000 = 10 000.
  const std::string unpaid_10000 = "مبلغ 10000 تومان هنوز پرداخت نشده است";
  // Several cases sit on an edge. A discount of 100 000 equals the subtotal and passes, 100 001
  // does not; 99 500 lies halfway and goes up to 100 000. Payments below 1 are dropped before
  // their method or customer is looked at, so "bogus" with 0 and a wallet amount of -5 without a
  // customer do no harm. A prepayment counts as paid money: 30 000 already on the bill plus 80 000
  // in cash is 10 000 too much.
  const Case cases[] = {
      {.name = "exact cash", .input = settle_input(0, {pay("cash", 100000)}), .total = 100000},
      {.name = "discount equal to the subtotal, nothing to pay", .input = settle_input(100000), .total = 0},
      {.name = "negative discount",
       .input = settle_input(-1, {pay("cash", 100000)}),
       .error = "مبلغ تخفیف نامعتبر است"},
      {.name = "discount one above the subtotal", .input = settle_input(100001), .error = "مبلغ تخفیف نامعتبر است"},
      {.name = "round up", .input = settle_input(600, {pay("cash", 100000)}), .total = 100000, .rounding = 600},
      {.name = "round down",
       .input = settle_input(600, {pay("cash", 99000)}),
       .mode = "down",
       .total = 99000,
       .rounding = -400},
      {.name = "nearest goes down",
       .input = settle_input(600, {pay("cash", 99000)}),
       .mode = "nearest",
       .total = 99000,
       .rounding = -400},
      {.name = "nearest goes up",
       .input = settle_input(400, {pay("cash", 100000)}),
       .mode = "nearest",
       .total = 100000,
       .rounding = 400},
      {.name = "a half goes up",
       .input = settle_input(500, {pay("cash", 100000)}),
       .mode = "nearest",
       .total = 100000,
       .rounding = 500},
      {.name = "unknown mode is nearest",
       .input = settle_input(400, {pay("cash", 100000)}),
       .mode = "UP",
       .total = 100000,
       .rounding = 400},
      {.name = "zero step rounds nothing", .input = settle_input(600, {pay("cash", 99400)}), .step = 0, .total = 99400},
      {.name = "rounding not asked", .input = settle_input(600, {pay("cash", 99400)}, false), .total = 99400},
      {.name = "prepayment plus cash",
       .input = settle_input(0, {pay("cash", 70000)}),
       .prepay = 30000,
       .total = 100000},
      {.name = "overpaid",
       .input = settle_input(0, {pay("cash", 80000)}),
       .prepay = 30000,
       .error = "مبلغ پرداختی 10000 تومان بیشتر از صورت\u200cحساب است"},
      {.name = "overpaid by one toman",
       .input = settle_input(0, {pay("cash", 100001)}),
       .error = "مبلغ پرداختی 1 تومان بیشتر از صورت\u200cحساب است"},
      {.name = "prepayment alone overpays",
       .input = settle_input(100000),
       .prepay = 30000,
       .error = "مبلغ پرداختی 30000 تومان بیشتر از صورت\u200cحساب است"},
      {.name = "underpaid", .input = settle_input(0, {pay("cash", 60000)}), .prepay = 30000, .error = unpaid_10000},
      {.name = "underpaid with a customer but no debt asked",
       .input = settle_input(0, {pay("cash", 60000)}),
       .prepay = 30000,
       .with_customer = true,
       .error = unpaid_10000},
      {.name = "rest left as debt",
       .input = settle_input(0, {pay("cash", 60000)}, true, true),
       .prepay = 30000,
       .with_customer = true,
       .total = 100000,
       .debt = 10000},
      {.name = "debt without customer",
       .input = settle_input(0, {pay("cash", 60000)}, true, true),
       .prepay = 30000,
       .error = "برای ثبت بدهی، مشتری را انتخاب کنید"},
      {.name = "debt asked but covered",
       .input = settle_input(0, {pay("cash", 100000)}, true, true),
       .with_customer = true,
       .total = 100000},
      {.name = "wallet payment and debt",
       .input = settle_input(0, {pay("wallet", 25000)}, true, true),
       .with_customer = true,
       .total = 100000,
       .debt = 75000},
      {.name = "amounts below 1 are skipped unchecked",
       .input = settle_input(0, {pay("bogus", 0), pay("wallet", -5), pay("cash", 100000)}),
       .total = 100000},
      {.name = "split across methods",
       .input = settle_input(0, {pay("card", 40000), pay("cash", 30000), pay("wallet", 30000)}),
       .with_customer = true,
       .total = 100000},
      {.name = "wallet without customer",
       .input = settle_input(0, {pay("wallet", 100000)}),
       .error = "برای پرداخت از کیف پول، مشتری را انتخاب کنید"},
      {.name = "method not listed", .input = settle_input(0, {pay("Cash", 100000)}), .error = "روش پرداخت نامعتبر است"},
      {.name = "refused after a wallet payment was written",
       .input = settle_input(0, {pay("wallet", 50000)}),
       .with_customer = true,
       .error = "مبلغ 50000 تومان هنوز پرداخت نشده است"},
      {.name = "deposit use on a play bill", .input = deposit, .error = "مبلغ برداشت از ودیعه نامعتبر است"},
      {.name = "overtime waived", .input = waived, .duration = 3600, .total = 90000, .play = 90000},
      {.name = "overtime kept", .input = kept, .duration = 3600, .total = 100000},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored anew for each case, because the previous one may have left another step or mode
    // behind.
    settings(c.step, c.mode);
    const std::optional<int64_t> cust = c.with_customer ? std::optional<int64_t>(customer()) : std::nullopt;
    const int64_t id = play_bill(cust, c.duration, c.prepay);
    const json args = {{"sessionId", id}, {"input", c.input}};
    // The common tail of the queries below; each puts its own SELECT and column in front.
    const std::string bill = " FROM sessions WHERE id=" + of(id);
    const std::string ledger = "SELECT COUNT(*) FROM wallet_transactions WHERE session_id=" + of(id);

    if (!c.error.empty()) {
      EXPECT_EQ(h.call_error("settle_session", args), c.error);
      // The conditions are evaluated as one SQL expression, so the single row gives 1 only if all
      // of them hold.
      EXPECT_EQ(
          count("SELECT status='running' AND stopped_at IS NULL AND settled_at IS NULL AND total_amount=0" + bill), 1);
      // The segment must still be open, or the play would stop counting although the bill says it
      // is running.
      EXPECT_EQ(count("SELECT COUNT(*) FROM session_segments WHERE ended_at IS NULL AND session_id=" + of(id)), 1);
      // Only the prepayment may remain. In the case that pays 50 000 from the wallet and is then
      // refused as underpaid, the payment and its ledger entry both have to be gone again.
      EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE session_id=" + of(id)), c.prepay > 0 ? 1 : 0);
      EXPECT_EQ(count(ledger), 0);
      // Leave the station free for the next case.
      ASSERT_TRUE(conn.exec("UPDATE sessions SET status='cancelled' WHERE id=" + of(id)).ok());
      continue;
    }
    EXPECT_TRUE(h.call("settle_session", args).is_null());
    EXPECT_EQ(count("SELECT status='settled'" + bill), 1);
    EXPECT_EQ(count("SELECT stopped_at" + bill), kSettle);  // a running bill stops at the settlement
    EXPECT_EQ(count("SELECT settled_at" + bill), kSettle);
    // The seconds are the time really played, also when overtime is waived: that case stores 4 000
    // s beside a play amount of 90 000.
    EXPECT_EQ(count("SELECT play_seconds" + bill), 4000);
    EXPECT_EQ(count("SELECT play_amount" + bill), c.play);
    EXPECT_EQ(count("SELECT discount_amount" + bill), c.input["discountAmount"].get<int64_t>());
    EXPECT_EQ(count("SELECT rounding_amount" + bill), c.rounding);
    EXPECT_EQ(count("SELECT total_amount" + bill), c.total);
    EXPECT_EQ(count("SELECT debt_amount" + bill), c.debt);
    // Whatever was not paid is debt, so the two always add up to the total. For the case that
    // leaves a debt: 30 000 prepaid + 60 000 cash + 10 000 debt = 100 000.
    EXPECT_EQ(count("SELECT COALESCE(SUM(amount), 0) FROM payments WHERE session_id=" + of(id)) + c.debt, c.total);
    // A debt is one negative ledger row under the bill's customer, dated at the settlement. IS is
    // used because it also compares with NULL, which = does not. Without a debt no such row may
    // exist; wallet payments have a kind of their own and are not counted here.
    EXPECT_EQ(count(ledger + " AND kind='debt' AND amount=-" + of(c.debt) + " AND customer_id IS " +
                    (cust ? of(*cust) : "NULL") + " AND created_at=" + of(kSettle)),
              c.debt > 0 ? 1 : 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_segments WHERE ended_at IS NULL AND session_id=" + of(id)), 0);
    // From now on the bill shows what was stored.
    const json shown = h.call("get_session", {{"sessionId", id}});
    EXPECT_EQ(shown["totalAmount"], c.total);
    EXPECT_EQ(shown["debtAmount"], c.debt);
  }
}

TEST_F(SettlementTest, WalletPaymentsAndDebtAreWrittenToTheLedger) {
  const int64_t cust = customer();
  const int64_t id = play_bill(cust);
  // The customer has no earlier ledger entries, so the wallet goes below zero: paying 30 000 from
  // it is accepted, and the remaining 70 000 is left as debt.
  h.call("settle_session", {{"sessionId", id}, {"input", settle_input(0, {pay("wallet", 30000)}, true, true)}});
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM wallet_transactions WHERE kind='payment' AND amount=-30000 AND session_id=" + of(id)),
      1);
  // Payment and debt draw on the same balance: -30 000 - 70 000 = -100 000.
  EXPECT_EQ(count("SELECT COALESCE(SUM(amount), 0) FROM wallet_transactions WHERE customer_id=" + of(cust)), -100000);
}

TEST_F(SettlementTest, AStoppedBillKeepsItsStopTime) {
  const int64_t id = play_bill();
  // The bill is stopped after one hour and settled an hour later. The 90 000 paid below fits only
  // if the play ended at the stop; counted up to the settlement it would be 180 000 and the
  // payment too small.
  ASSERT_TRUE(commands::stop_bill(conn, id, kStart + 3600).ok());
  clock.set(kStart + 7200);
  h.call("settle_session", {{"sessionId", id}, {"input", settle_input(0, {pay("cash", 90000)})}});
  EXPECT_EQ(count("SELECT stopped_at FROM sessions WHERE id=" + of(id)), kStart + 3600);
  EXPECT_EQ(count("SELECT settled_at FROM sessions WHERE id=" + of(id)), kStart + 7200);
  EXPECT_EQ(count("SELECT play_amount FROM sessions WHERE id=" + of(id)), 90000);
}

TEST_F(SettlementTest, ClosedOrMissingBillsAreRefusedAndUnchanged) {
  const int64_t settled = play_bill();
  h.call("settle_session", {{"sessionId", settled}, {"input", settle_input(0, {pay("cash", 100000)})}});
  // A counter sale is settled in the same call that creates it, so it leaves a paid bill. Its
  // status is then changed directly in the database to get a cancelled bill that still has a
  // payment.
  const int64_t cancelled = h.call("counter_sale", {{"input",
                                                     {{"items", {{{"kind", "service"}, {"refId", 1}, {"quantity", 1}}}},
                                                      {"settle", settle_input(0, {pay("cash", 20000)})}}}})
                                .get<int64_t>();
  ASSERT_TRUE(conn.exec("UPDATE sessions SET status='cancelled' WHERE id=" + of(cancelled)).ok());
  for (const int64_t id : {settled, cancelled}) {
    EXPECT_EQ(h.call_error("settle_session", {{"sessionId", id}, {"input", settle_input(0, {pay("cash", 5)})}}),
              "این صورت\u200cحساب بسته شده است");
  }
  EXPECT_EQ(h.call_error("settle_session", {{"sessionId", 999}, {"input", settle_input(0)}}),
            "صورت\u200cحساب پیدا نشد");
  // One payment for the play and one for the counter sale; the refused attempts to pay 5 added
  // none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 2);
  EXPECT_EQ(count("SELECT settled_at FROM sessions WHERE id=" + of(settled)), kSettle);
}

TEST_F(SettlementTest, MalformedInputIsRefusedBeforeAnyWork) {
  const int64_t id = play_bill();
  // In order: no discountAmount, no leaveDebt, a fractional discount, a payment without an amount,
  // and no payments list. The loop below asks only for some error text, not for a particular
  // sentence.
  const json bad[] = {
      {{"payments", json::array()}, {"applyRounding", true}, {"leaveDebt", false}},
      {{"payments", json::array()}, {"discountAmount", 0}, {"applyRounding", true}},
      {{"payments", {pay("cash", 1)}}, {"discountAmount", 0.5}, {"applyRounding", true}, {"leaveDebt", false}},
      {{"payments", {{{"method", "cash"}}}}, {"discountAmount", 0}, {"applyRounding", true}, {"leaveDebt", false}},
      {{"discountAmount", 0}, {"applyRounding", true}, {"leaveDebt", false}},
  };
  for (const json& input : bad)
    EXPECT_FALSE(h.call_error("settle_session", {{"sessionId", id}, {"input", input}}).empty());
  EXPECT_EQ(count("SELECT status='running' FROM sessions WHERE id=" + of(id)), 1);
}

TEST_F(SettlementTest, QuoteReadsTheLevelBirthMonthAndSettingsWithoutStopping) {
  // The values differ from the step of 1000 and mode up used elsewhere, so the quote has to take
  // them from the stored settings.
  settings(500, "down");
  // Both levels begin at 50 hours, so a customer who reaches that limit qualifies for two at once;
  // the cases below expect the one with 7 percent.
  ASSERT_TRUE(conn.exec("DELETE FROM customer_levels; INSERT INTO customer_levels (name, min_hours, discount_percent) "
                        "VALUES ('الف', 50, 5), ('ب', 50, 7)")
                  .ok());
  const int64_t walk_in = play_bill();
  json q = h.call("quote_settlement", {{"sessionId", walk_in}});
  EXPECT_EQ(q["session"]["id"], walk_in);
  EXPECT_EQ(q["session"]["playAmount"], 100000);
  EXPECT_EQ(q["levelName"], nullptr);
  EXPECT_EQ(q["levelDiscountPercent"], 0);
  EXPECT_EQ(q["birthMonth"], nullptr);
  // The birthday percentage is reported even without a customer or birth month; it is the setting,
  // not a discount already granted.
  EXPECT_EQ(q["birthdayDiscountPercent"], 10);
  EXPECT_EQ(q["roundingStep"], 500);
  EXPECT_EQ(q["roundingMode"], "down");
  EXPECT_EQ(count("SELECT status='running' FROM sessions WHERE id=" + of(walk_in)), 1);
  // A discount of the whole 100 000 closes the bill without a payment and frees the station for
  // the next play_bill.
  h.call("settle_session", {{"sessionId", walk_in}, {"input", settle_input(100000)}});

  // 50 hours are 180 000 s, so the first case just reaches the level and the second misses it by
  // one second.
  struct Case {
    int64_t settled_seconds;
    json level;
    int64_t percent;
  } cases[] = {{180000, "ب", 7}, {179999, nullptr, 0}};
  for (const Case& c : cases) {
    const int64_t cust = customer("مینا", "کاظمی", 7);
    // Settled play counts, open and cancelled play does not.
    ASSERT_TRUE(conn.exec("INSERT INTO sessions (customer_id, status, started_at, created_at, play_seconds) VALUES (" +
                          of(cust) + ", 'settled', 0, 0, " + of(c.settled_seconds - 1000) + "), (" + of(cust) +
                          ", 'settled', 0, 0, 1000), (" + of(cust) + ", 'cancelled', 0, 0, 99999)")
                    .ok());
    const int64_t id = play_bill(cust);
    q = h.call("quote_settlement", {{"sessionId", id}});
    EXPECT_EQ(q["levelName"], c.level) << c.settled_seconds;
    EXPECT_EQ(q["levelDiscountPercent"], c.percent);
    EXPECT_EQ(q["birthMonth"], 7);
    h.call("settle_session", {{"sessionId", id}, {"input", settle_input(100000)}});
  }
  // The quote's key order is the record's.
  auto reply = h.raw("quote_settlement", json{{"sessionId", walk_in}}.dump());
  ASSERT_TRUE(reply.ok);
  const commands::ojson parsed = commands::ojson::parse(reply.text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"session", "levelName", "levelDiscountPercent", "birthMonth",
                                            "birthdayDiscountPercent", "roundingStep", "roundingMode"}));
  EXPECT_EQ(h.call_error("quote_settlement", {{"sessionId", 999}}), "صورت\u200cحساب پیدا نشد");
}

// A play priced before tariffs had their bound outgrows what any discount settles: the refusal
// names the bill and says what to do, and leaves it as it was.
TEST_F(SettlementTest, APlayPastTheBoundIsRefusedNamingTheBill) {
  // The bill and its open segment are put in by fixture helpers and not by start_session, so the
  // segment can carry 1 000 000 000 000 000, far above the 10 000 000 an hour that the next test
  // uses as the highest tariff.
  const int64_t id = bill("running", kBilliard, kSettle - 2 * 3600);
  segment(id, kSettle - 2 * 3600, std::nullopt, 1'000'000'000'000'000, 0, 0, 0, 0, kBilliard);
  clock.set(kSettle);
  // Taken after the clock is set and just before the call, so any difference afterwards comes from
  // the refused settlement.
  const std::string before = snapshot();
  EXPECT_EQ(
      h.call_error("settle_session",
                   {{"sessionId", id}, {"input", settle_input(1'000'000'000'000'000, json::array(), false)}}),
      "مبلغ بازی صورت‌حساب شماره " + of(id) +
          " از حد مجاز بیشتر است و تسویه نمی‌شود؛ آن را لغو کنید و قیمت تعرفه را در تنظیمات "
          "ایستگاه‌ها اصلاح کنید");
  EXPECT_EQ(snapshot(), before);
}

// The longest bill the program can hold, at the highest tariff a type takes (special hours on),
// computes and settles within the bounds.
TEST_F(SettlementTest, TheLongestBillAtTheHighestTariffSettles) {
  // The type is read from the list, changed and sent back whole, so every field not touched here
  // keeps its value.
  json top;
  for (const json& t : h.call("list_station_types"))
    if (t["id"] == 3) top = t;
  // Makes sure that the first mode is the one the bill will use before its prices are overwritten.
  ASSERT_EQ(top["modes"][0]["id"], kHourly);
  top["specialEnabled"] = true;
  top["modes"][0]["hourlyPrice"] = 10'000'000;
  // Both prices are equal, so the amount does not depend on which hours count as special.
  top["modes"][0]["specialHourlyPrice"] = 10'000'000;
  h.call("save_station_type", {{"input", top}});
  clock.set(0);
  const int64_t id =
      h.call("start_session", {{"input", {{"stationId", kBilliard}, {"modeId", kHourly}, {"limitKind", "open"}}}})
          .get<int64_t>();
  // The last second of the year 9999 in Unix time; with the start at 0, the play lasts 253 402 300
  // 799 s.
  clock.set(253'402'300'799);
  const json quote = h.call("quote_settlement", {{"sessionId", id}});
  const int64_t play = quote["session"]["playAmount"];
  // The product before the division is about 2.53 × 10^18, still under the int64 limit of about
  // 9.22 × 10^18, so a higher price bound or a later end date would have to be checked against
  // that limit.
  EXPECT_EQ(play, 703'895'279'997'222);  // 10^7 × 253 402 300 799 s / 3 600, rounded
  // The discount equals the whole play and rounding is off, so the total is 0 and no payment is
  // needed.
  EXPECT_TRUE(
      h.call("settle_session", {{"sessionId", id}, {"input", settle_input(play, json::array(), false)}}).is_null());
  EXPECT_EQ(status(id), "settled");
}

}  // namespace
}  // namespace tallyhub::testing
