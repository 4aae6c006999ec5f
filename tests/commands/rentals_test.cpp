// Take-home rentals: the refusals in their order, the daily price from the input, the station
// or its type, what the bill row holds, late days after the grace period, the deposit at
// settlement, and the bill actions a rental does not have.
#include <gtest/gtest.h>

#include <optional>

#include "commands/session_states.hpp"
#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

// The fixed time at which rentals start. Due times are counted from it: a two-day rental is due at
// kNow + 2 * kDay.
constexpr int64_t kNow = 1'767'254'400;
constexpr int64_t kDay = 86'400;
// Station 1 ("PS5 1", type 1 at 1 200 000 a day), 3 ("PS4 1", type 2 at 700 000), 5 (type 3 at 0).
constexpr int64_t kPs5 = 1;
constexpr int64_t kPs4 = 3;
constexpr int64_t kBilliard = 5;

const std::string kDaysRange = "مدت کرایه باید بین 1 تا 60 روز باشد";
const std::string kDepositInvalid = "مبلغ ودیعه نامعتبر است";
const std::string kDepositMethod = "روش دریافت ودیعه را انتخاب کنید";
const std::string kOpenBill = "این ایستگاه صورت\u200cحساب باز دارد";
const std::string kNoStation = "ایستگاه پیدا نشد";
const std::string kPriceInvalid = "قیمت کرایه نامعتبر است";
// The bound leaves room for the longest rental: 60 days at this price come to 6 * 10^16, far below
// the 64-bit limit of about 9.2 * 10^18.
const std::string kPriceBeyondBound = "کرایه روزانه نمی\u200cتواند بیشتر از 1,000,000,000,000,000 تومان باشد";
const std::string kNoPrice =
    "کرایه بیرون\u200cبر این دستگاه در تنظیمات (ایستگاه\u200cها و تعرفه\u200cها) تعیین نشده است";
const std::string kNoCustomer = "برای کرایه، مشتری را انتخاب کنید";

// Starts each test with the clock at kNow and two customers: 1 can rent, while 2 is inactive and
// must be refused like one that does not exist.
class RentalsTest : public BillFixture {
 protected:
  RentalsTest() : BillFixture(kNow) {
    exec("INSERT INTO customers (id, code, first_name, created_at) VALUES (1, 100, 'رضا', 0)");
    exec("INSERT INTO customers (id, code, first_name, active, created_at) VALUES (2, 101, 'قدیمی', 0, 0)");
  }
  // A request that is accepted as it stands. It has no dailyPrice key, so the price comes from the
  // station or its type unless a test adds one, and it takes no deposit.
  json input(int64_t station = kPs5, int64_t days = 2) {
    return json{{"stationId", station}, {"customerId", 1},          {"days", days},     {"note", ""},
                {"depositAmount", 0},   {"depositMethod", nullptr}, {"depositNote", ""}};
  }
  // Works on a copy, so the caller's base stays as it was. A null in the changes is stored as
  // null; it does not remove the key, which is why the missing-key cases use erase instead.
  json with(json base, const json& changes) {
    for (const auto& [key, value] : changes.items()) base[key] = value;
    return base;
  }
  // Returns the id of the new bill.
  int64_t start(const json& in) { return h.call("start_rental", {{"input", in}}).get<int64_t>(); }
};

// Cases with more than one fault pin which check comes first. With 0 days, a deposit of -1 and
// station 999 together, the answer must be the sentence about the days.
TEST_F(RentalsTest, RefusalsComeInTheirOrderAndWriteNothing) {
  // An inactive station must be answered as not found, exactly like the unknown id 999.
  exec("UPDATE stations SET active=0 WHERE id=2");
  exec("INSERT INTO sessions (station_id, status, started_at, created_at) VALUES (4, 'stopped', 0, 0)");
  const json base = input();
  struct Case {
    json changes;
    std::string error;
  } cases[] = {
      // The days come first, whatever else is wrong.
      {{{"days", 0}, {"depositAmount", -1}, {"stationId", 999}}, kDaysRange},
      {{{"days", 61}}, kDaysRange},
      {{{"days", -3}}, kDaysRange},
      {{{"depositAmount", -1}, {"depositMethod", "cash"}}, kDepositInvalid},
      {{{"depositAmount", 1}}, kDepositMethod},
      {{{"depositAmount", 1000}, {"depositMethod", "Cash"}}, kDepositMethod},
      {{{"depositAmount", 1000}, {"depositMethod", ""}}, kDepositMethod},
      {{{"depositAmount", 1000}, {"depositMethod", " card"}}, kDepositMethod},
      {{{"depositAmount", 1000}, {"depositMethod", "wallet"}}, kDepositMethod},
      // A stopped play bill still holds its station; the open bill is found before the price.
      {{{"stationId", 4}, {"dailyPrice", -1}}, kOpenBill},
      {{{"stationId", 2}, {"dailyPrice", -1}}, kNoStation},
      {{{"stationId", 999}}, kNoStation},
      {{{"dailyPrice", -1}}, kPriceInvalid},
      // Two days at this price would leave the 64-bit range: the argument reader's bound refuses it first.
      {{{"dailyPrice", INT64_MAX / 2 + 1}}, kPriceBeyondBound},
      {{{"stationId", kBilliard}}, kNoPrice},
      {{{"stationId", kBilliard}, {"dailyPrice", 0}}, kNoPrice},
      {{{"customerId", 2}}, kNoCustomer},
      {{{"customerId", 999}}, kNoCustomer},
  };
  // Each case starts again from the same valid base, so a refusal can only come from the changes
  // listed with it.
  for (const Case& c : cases)
    EXPECT_EQ(h.call_error("start_rental", {{"input", with(base, c.changes)}}), c.error) << c.changes.dump();
  // The argument layer refuses a missing or null customer and a missing station or day count.
  for (const char* key : {"customerId", "stationId", "days"}) {
    // Only the presence of an error is checked here, not its wording.
    json in = base;
    in.erase(key);
    EXPECT_FALSE(h.call_error("start_rental", {{"input", in}}).empty()) << key;
  }
  EXPECT_FALSE(h.call_error("start_rental", {{"input", with(base, {{"customerId", nullptr}})}}).empty());
  // Filtering on the kind leaves out the play bill inserted above for station 4.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE kind='rental'"), 0);
}

// Pins the order of price sources: a positive price in the input, then the station's own, then its
// type's. A 0 or null in the input counts as not given, so station 1 still yields 900000.
TEST_F(RentalsTest, DailyPriceComesFromTheInputTheStationOrItsType) {
  exec("UPDATE stations SET rental_daily_price=900000 WHERE id=" + of(kPs5));
  exec("UPDATE stations SET rental_daily_price=0 WHERE id=" + of(kBilliard));
  // The type gets a real price so that a wrong fall-back would show: station 5 has its own 0, and
  // if that were skipped the rental would start at 400000 instead of being refused.
  exec("UPDATE station_types SET rental_daily_price=400000 WHERE id=3");
  struct Case {
    int64_t station;
    json changes;
    std::optional<int64_t> price;  // none: refused for want of a price
  } cases[] = {
      {kPs5, json::object(), 900000},  // the station's own price
      {kPs5, {{"dailyPrice", 0}}, 900000},
      {kPs5, {{"dailyPrice", nullptr}}, 900000},
      {kPs5, {{"dailyPrice", 500000}}, 500000},   // the input wins
      {kPs4, json::object(), 700000},             // no price of its own: the type's
      {kBilliard, json::object(), std::nullopt},  // its own 0 is a price of 0, not a fall-back
      {kBilliard, {{"dailyPrice", 300000}}, 300000},
  };
  for (const Case& c : cases) {
    const json in = with(input(c.station, 1), c.changes);
    // A refused case opened no bill, so there is nothing to cancel before the next one.
    if (!c.price) {
      EXPECT_EQ(h.call_error("start_rental", {{"input", in}}), kNoPrice);
      continue;
    }
    const int64_t id = start(in);
    EXPECT_EQ(count("SELECT rental_daily_price FROM sessions WHERE id=" + of(id)), *c.price) << c.changes.dump();
    // Cancelling frees the station. Otherwise the next case on it would be refused for an open
    // bill before its price was looked at.
    exec("UPDATE sessions SET status='cancelled' WHERE id=" + of(id));
  }
}

// Uses 60 days, the longest rental allowed, and texts with outer spaces, including a no-break
// space, which must be trimmed before they are stored.
TEST_F(RentalsTest, StartedRentalHoldsItsTermsAndNoSegment) {
  const int64_t id = start(with(input(kPs4, 60), {{"note", "  با دو دسته \u00a0"},
                                                  {"depositAmount", 500000},
                                                  {"depositMethod", "card"},
                                                  {"depositNote", " کارت ملی "}}));
  // The count is 1 only if every condition holds on the one row. The rental amount and the applied
  // deposit are still 0, as they are fixed at settlement.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE id=" + of(id) +
                  " AND station_id=3 AND customer_id=1 AND status='running' AND kind='rental' AND limit_kind='open' "
                  "AND limit_value IS NULL AND note='با دو دسته' AND started_at=" +
                  of(kNow) + " AND created_at=" + of(kNow) +
                  " AND rental_days=60 AND rental_daily_price=700000 "
                  "AND deposit_amount=500000 AND deposit_method='card' AND deposit_note='کارت ملی' "
                  "AND stopped_at IS NULL AND rental_amount=0 AND deposit_applied=0"),
            1);
  // A rental is charged by days, so it must not open a play segment.
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_segments"), 0);
  // A later price change does not reach the running rental.
  exec("UPDATE station_types SET rental_daily_price=1 WHERE id=2");
  // The type's price is now 1, but the bill answers with the 700000 copied into its row at the
  // start.
  EXPECT_EQ(h.call("get_session", {{"sessionId", id}})["rental"]["dailyPrice"], 700000);
  // The station is held.
  EXPECT_EQ(h.call_error("start_rental", {{"input", input(kPs4, 1)}}), kOpenBill);

  // No deposit: the method sent is dropped.
  const int64_t plain = start(with(input(kPs5, 1), {{"depositMethod", "card"}}));
  // IS NULL yields 1 here, so the "card" sent along with a deposit of 0 was not stored.
  EXPECT_EQ(count("SELECT deposit_method IS NULL FROM sessions WHERE id=" + of(plain)), 1);
}

// Mode change, transfer and pause are each refused with a sentence of their own while the rental
// is running.
TEST_F(RentalsTest, ActionsARentalDoesNotHave) {
  const int64_t id = start(input());
  EXPECT_EQ(h.call_error("change_session_mode", {{"sessionId", id}, {"modeId", 1}}), "کرایه بیرون تعرفه ندارد");
  EXPECT_EQ(h.call_error("transfer_session", {{"sessionId", id}, {"stationId", 2}, {"modeId", 1}}),
            "کرایه بیرون انتقال ندارد");
  EXPECT_EQ(h.call_error("pause_session", {{"sessionId", id}}), "کرایه بیرون توقف موقت ندارد");
  // The condition is 1 only if the rental is still running on station 1, so neither the pause nor
  // the transfer took effect.
  EXPECT_EQ(count("SELECT status='running' AND station_id=1 FROM sessions WHERE id=" + of(id)), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_segments"), 0);
}

// Builds a settlement with no discount, rounding or debt, so the cash and the applied deposit
// together have to cover the whole bill.
json settle_with(int64_t cash, int64_t deposit_applied) {
  return json{{"payments", {{{"method", "cash"}, {"amount", cash}}}},
              {"discountAmount", 0},
              {"applyRounding", false},
              {"leaveDebt", false},
              {"depositApplied", deposit_applied}};
}

// An early return does not lower the charge, and a late one adds nothing up to and including 3600
// seconds. At 3601 seconds a third day is charged, and one further day later a fourth.
TEST_F(RentalsTest, LateDaysCountOnceTheGraceIsPassed) {
  // 2 days at 700 000 with the default grace of 60 minutes.
  struct Case {
    // Seconds relative to the due time; negative means returned early.
    int64_t returned_after_due;
    int64_t charged_days;
  } cases[] = {{-kDay, 2}, {0, 2}, {1800, 2}, {3600, 2}, {3601, 3}, {7200, 3}, {kDay + 3601, 4}};
  for (const Case& c : cases) {
    // The previous case left the clock days ahead, and the due time below is reckoned from a start
    // at kNow.
    clock.set(kNow);
    const int64_t id = start(input(kPs4, 2));
    const int64_t back = kNow + 2 * kDay + c.returned_after_due;
    // Stops the bill directly at the return time, without depending on the harness clock.
    ASSERT_TRUE(commands::stop_bill(conn, id, back).ok());
    clock.set(back + 5 * kDay);  // settled later: the return time fixes the days
    // For a return 3601 seconds late this is 3 * 700000 = 2100000.
    const int64_t amount = c.charged_days * 700000;
    // Settling also releases station 3, which the next case rents again.
    h.call("settle_session", {{"sessionId", id}, {"input", settle_with(amount, 0)}});
    EXPECT_EQ(count("SELECT rental_amount FROM sessions WHERE id=" + of(id)), amount) << c.returned_after_due;
    // Nothing else is on the bill, so its total equals the rental amount.
    EXPECT_EQ(count("SELECT total_amount FROM sessions WHERE id=" + of(id)), amount);
  }
}

// A stop can be undone by resuming. The days are then counted to the later stop, not to the first
// one.
TEST_F(RentalsTest, NotReturnedAfterAllTheSecondStopFixesTheDays) {
  const int64_t id = start(input(kPs4, 1));
  const std::string bill = " FROM sessions WHERE id=" + of(id);
  clock.set(kNow + kDay + 1800);  // back within the grace: one day
  h.call("stop_session", {{"sessionId", id}});
  // While the bill is stopped, the quoted days already follow from its return time: 1800 seconds
  // late is within the grace.
  EXPECT_EQ(h.call("get_session", {{"sessionId", id}})["rental"]["chargedDays"], 1);
  clock.set(kNow + kDay + 3600);
  h.call("resume_session", {{"sessionId", id}});
  // Resuming has to clear the return time, or the first stop would go on fixing the days.
  EXPECT_EQ(count("SELECT status='running' AND stopped_at IS NULL" + bill), 1);
  // Three hours after the due time is past the 60-minute grace, so a second day is charged: 2 *
  // 700000 = 1400000.
  clock.set(kNow + kDay + 3 * 3600);
  h.call("stop_session", {{"sessionId", id}});
  EXPECT_EQ(count("SELECT stopped_at" + bill), kNow + kDay + 3 * 3600);
  h.call("settle_session", {{"sessionId", id}, {"input", settle_with(1400000, 0)}});
  EXPECT_EQ(count("SELECT rental_amount" + bill), 1400000);
  // Neither stopping nor resuming may create a play segment for a rental.
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_segments"), 0);
}

// The applied part must lie between 0 and the deposit taken. With 500000 held, 500000 is accepted
// while 500001 and -1 are refused.
TEST_F(RentalsTest, DepositUseAtSettlement) {
  struct Case {
    const char* name;
    int64_t deposit;
    const char* method;
    int64_t applied;
    bool accepted;
  } cases[] = {
      {"part of a cash deposit", 500000, "cash", 200000, true},
      {"all of a card deposit", 500000, "card", 500000, true},
      {"none of it", 500000, "cash", 0, true},
      {"above the deposit", 500000, "cash", 500001, false},
      {"negative", 500000, "cash", -1, false},
      {"no deposit taken", 0, nullptr, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Accepted and refused cases alike leave the clock an hour on, so each one puts it back before
    // starting.
    clock.set(kNow);
    json in = with(input(kPs4, 1), {{"depositAmount", c.deposit}});
    // Without a method the null from input() stays. Accepted cases must name one, because the
    // payment query below is built from it.
    if (c.method) in["depositMethod"] = c.method;
    const int64_t id = start(in);
    clock.set(kNow + 3600);
    // Cash makes up the rest of the 700000, so the use of the deposit is the only thing that can
    // be refused. With 200000 applied the cash is 500000; the max keeps a negative value from
    // raising the cash above the bill.
    const json settle = settle_with(700000 - std::max<int64_t>(c.applied, 0), c.applied);
    const std::string bill = " FROM sessions WHERE id=" + of(id);
    if (!c.accepted) {
      EXPECT_EQ(h.call_error("settle_session", {{"sessionId", id}, {"input", settle}}),
                "مبلغ برداشت از ودیعه نامعتبر است");
      EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE session_id=" + of(id)), 0);
      // The bill was running when the settlement was sent. A refusal must leave it so, with no
      // return time set and no payment written.
      EXPECT_EQ(count("SELECT status='running' AND stopped_at IS NULL" + bill), 1);
      // Frees station 3 for the next case, as settling does for the accepted ones.
      exec("UPDATE sessions SET status='cancelled' WHERE id=" + of(id));
      continue;
    }
    h.call("settle_session", {{"sessionId", id}, {"input", settle}});
    EXPECT_EQ(count("SELECT deposit_applied" + bill), c.applied);
    // The applied part becomes a payment in the deposit's own method: 500000 from a card deposit
    // gives one card payment of 500000 beside 200000 in cash. When nothing is applied, no payment
    // of 0 may appear.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE session_id=" + of(id) + " AND method='" + c.method +
                    "' AND amount=" + of(c.applied)),
              c.applied > 0 ? 1 : 0);
    // Cash and applied deposit together must equal one day's price, so the deposit is counted
    // once.
    EXPECT_EQ(count("SELECT COALESCE(SUM(amount), 0) FROM payments WHERE session_id=" + of(id)), 700000);
    // The deposit is held money: nothing of it reaches the wallet.
    EXPECT_EQ(count("SELECT COUNT(*) FROM wallet_transactions"), 0);
  }
}

}  // namespace
}  // namespace tallyhub::testing
