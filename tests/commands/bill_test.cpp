// Bill figures as get_session shows them: play, limits and overtime, items, payments,
// rentals with their grace, stored figures of settled bills, and the JSON form.
#include "billing/bill.hpp"

#include <gtest/gtest.h>

#include "billing/money.hpp"
#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

// Tehran is at UTC+3:30, so 1740817800, which is 08:30 UTC, reads 12:00 there.
constexpr int64_t kNoon = 1740817800;             // 2025-03-01 12:00 in Tehran
constexpr int64_t kMidnight = kNoon - 12 * 3600;  // 00:00 of that day

// Zone and clock are both pinned, because price windows are given in minutes of the local day and
// open play is counted up to now. With either left to the machine, the exact amounts below would
// vary from run to run.
class BillTest : public BillFixture {
 protected:
  ScopedTimeZone zone_{"Asia/Tehran"};
  ScopedClock clock_{kNoon};
};

// The comparison covers the whole reply text, so an added, renamed or moved key fails it. Absent
// single values are null, while lists without rows stay [].
TEST_F(BillTest, JsonFormKeepsKeyOrderAndNeverNullArrays) {
  const int64_t id = bill("running", std::nullopt, kNoon);
  auto r = h.raw("get_session", R"({"sessionId":)" + std::to_string(id) + "}");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text,
            R"({"id":)" + std::to_string(id) +
                R"(,"kind":"play","stationId":null,"customer":null,"status":"running","limitKind":"open",)"
                R"("limitValue":null,"note":"","startedAt":)" +
                std::to_string(kNoon) +
                R"(,"stoppedAt":null,"settledAt":null,"modeId":null,"modeName":"","playSeconds":0,"playAmount":0,)"
                R"("currentRate":0,"remainingSeconds":null,"overtimeAmount":0,"productsAmount":0,"servicesAmount":0,)"
                R"("rentalAmount":0,"discountAmount":0,"roundingAmount":0,"totalAmount":0,"debtAmount":0,)"
                R"("paidAmount":0,"rental":null,"segments":[],"items":[],"payments":[],"computedAt":)" +
                std::to_string(kNoon) + "}");
}

TEST_F(BillTest, SubRecordsKeepTheirKeyOrder) {
  const int64_t c = customer(101, "  علی", "رضایی  ");
  const int64_t id = bill("running", 1, kNoon - 600, "open", "NULL", "customer_id", std::to_string(c));
  segment(id, kNoon - 600, std::nullopt, 80000);
  item(id, "product", 35000, 2, kNoon - 300);
  payment(id, "cash", 10000, kNoon - 100);
  // The balance is the signed sum of the customer's wallet rows: 5000 - 2000 = 3000.
  exec("INSERT INTO wallet_transactions (customer_id, amount, kind, created_at) VALUES (" + std::to_string(c) +
       ", 5000, 'gift', 0), (" + std::to_string(c) + ", -2000, 'debt', 1)");
  const json b = get_session(id);
  // The harness parses into a key-sorted json, so the order is checked on the raw reply.
  auto raw = h.raw("get_session", R"({"sessionId":)" + std::to_string(id) + "}").text;
  EXPECT_NE(raw.find(R"("customer":{"id":)" + std::to_string(c) + R"(,"code":101,"name":"علی رضایی","balance":3000})"),
            std::string::npos);
  EXPECT_NE(raw.find(R"("segments":[{"id":1,"stationId":1,"stationName":"PS5 1","tariffModeId":1,"modeName":"یک نفره",)"
                     R"("hourlyPrice":80000,"specialHourlyPrice":0,"startedAt":)" +
                     std::to_string(kNoon - 600) + R"(,"endedAt":null}])"),
            std::string::npos);
  EXPECT_NE(raw.find(R"("items":[{"id":1,"kind":"product","productId":null,"serviceId":null,"name":"x",)"
                     R"("unitPrice":35000,"quantity":2,"createdAt":)" +
                     std::to_string(kNoon - 300) + "}]"),
            std::string::npos);
  EXPECT_NE(raw.find(R"("payments":[{"id":1,"method":"cash","amount":10000,"createdAt":)" +
                     std::to_string(kNoon - 100) + "}]"),
            std::string::npos);
  EXPECT_EQ(b["playAmount"], 13333);  // 600 s at 80 000 per hour
  // Two at 35 000 make 70 000 and the total 83 333. The 10 000 already paid shows in paidAmount
  // and is not taken off the total.
  EXPECT_EQ(b["productsAmount"], 70000);
  EXPECT_EQ(b["totalAmount"], 13333 + 70000);
  EXPECT_EQ(b["paidAmount"], 10000);
}

// The hour before midnight costs 100 000 and the hour after it 80 000. Each 18 s piece is worth
// 0.5, so only a sum rounded at the end gives 180 001; rounding per segment would give 180 000 or
// 180 002, depending on the direction.
TEST_F(BillTest, PlayIsRoundedOnceAcrossSegmentsAndMidnight) {
  // 23:00-01:00 under the 18:00-24:00 window, then 18 s twice at 100 per hour.
  clock_.set(kMidnight + 86400 + 2 * 3600);
  const int64_t id = bill("running", 1, kMidnight - 3600);
  // The window is in minutes of the local day: 1080 is 18:00, and the end 0 stands for the
  // midnight that closes the day.
  segment(id, kMidnight - 3600, kMidnight + 3600, 80000, 100000, 1, 1080, 0);
  segment(id, kMidnight + 3600, kMidnight + 3618, 100);
  segment(id, kMidnight + 3700, kMidnight + 3718, 100);
  const json b = get_session(id);
  EXPECT_EQ(b["playSeconds"], 7236);
  EXPECT_EQ(b["playAmount"], 180001);
  // A running bill is charged at the last segment's rate of now, even if that segment is closed.
  EXPECT_EQ(b["currentRate"], 100);
  EXPECT_EQ(b["modeName"], "یک نفره");
}

// One row of the limit table. The value is SQL text, so an absent limit is the word NULL;
// remaining is json so that it can expect null as well as a number.
struct LimitCase {
  const char* what;
  const char* status;
  const char* kind;
  const char* value;
  int64_t hourly;
  int64_t played;     // seconds of the one segment, ending at now
  bool open_segment;  // the segment still runs
  json remaining;
  int64_t overtime;
  int64_t current_rate;
};

// With an amount limit, the remaining time is what the unspent money still buys: 100 000 at 80 000
// per hour lasts 4500 s, so 1800 s played leave 2700, and 5400 s played give -900 and 120 000 -
// 100 000 = 20 000 of overtime. At a zero rate the money never runs out, hence null. The current
// rate is 0 unless the bill is running.
TEST_F(BillTest, LimitsRemainingAndOvertime) {
  const LimitCase cases[] = {
      {"amount, running", "running", "amount", "100000", 80000, 1800, true, 2700, 0, 80000},
      {"amount, paused: the price in force still counts", "paused", "amount", "100000", 80000, 1800, false, 2700, 0, 0},
      {"amount at a zero rate", "running", "amount", "100000", 0, 1800, true, nullptr, 0, 0},
      {"amount overrun by less than a second's money", "running", "amount", "100000", 80000, 4500, true, 0, 0, 80000},
      {"amount overrun", "running", "amount", "100000", 80000, 5400, true, -900, 20000, 80000},
      {"duration overrun by 600 s", "running", "duration", "3600", 80000, 4200, true, -600, 13333, 80000},
      {"duration left", "stopped", "duration", "3600", 80000, 600, false, 3000, 0, 0},
      {"open", "running", "open", "NULL", 80000, 600, true, nullptr, 0, 80000},
  };
  for (const auto& c : cases) {
    const int64_t id = bill(c.status, std::nullopt, kNoon - c.played, c.kind, c.value);
    // A station id is what makes limits apply; the open-bill index allows one per station.
    exec("UPDATE sessions SET station_id = " + std::to_string(id) + " WHERE id = " + std::to_string(id));
    segment(id, kNoon - c.played, c.open_segment ? std::nullopt : std::optional<int64_t>(kNoon), c.hourly);
    const json b = get_session(id);
    EXPECT_EQ(b["remainingSeconds"], c.remaining) << c.what;
    EXPECT_EQ(b["overtimeAmount"], c.overtime) << c.what;
    EXPECT_EQ(b["currentRate"], c.current_rate) << c.what;
  }
}

// Only the seconds after the limit are priced, at their own rate: 600 s at 120 000 make 20 000.
// Averaging the whole 80 000 over the time played would give 11 428, and the normal rate 10 000.
TEST_F(BillTest, DurationOvertimeIsPricedAtTheSecondsPlayedAfterTheLimit) {
  // 17:00-18:10 with special from 18:00: the first hour is covered, 10 minutes at 120 000 are over.
  clock_.set(kMidnight + 18 * 3600 + 600);
  const int64_t id = bill("running", 1, kMidnight + 17 * 3600, "duration", "3600");
  segment(id, kMidnight + 17 * 3600, std::nullopt, 60000, 120000, 1, 1080, 0);
  const json b = get_session(id);
  EXPECT_EQ(b["playAmount"], 80000);
  EXPECT_EQ(b["remainingSeconds"], -600);
  EXPECT_EQ(b["overtimeAmount"], 20000);
  EXPECT_EQ(b["currentRate"], 120000);
}

// The amount limit of 5000 is stored, but without a station it does not apply, so even 60 000 of
// services yields no overtime. With no segment there is no mode either.
TEST_F(BillTest, CounterSaleHasNoLimitFigures) {
  const int64_t id = bill("running", std::nullopt, kNoon - 100, "amount", "5000");
  item(id, "service", 20000, 3, kNoon - 50);
  const json b = get_session(id);
  EXPECT_EQ(b["remainingSeconds"], nullptr);
  EXPECT_EQ(b["overtimeAmount"], 0);
  EXPECT_EQ(b["modeId"], nullptr);
  EXPECT_EQ(b["servicesAmount"], 60000);
  EXPECT_EQ(b["totalAmount"], 60000);
}

// Lateness up to and including the 60 minutes of grace adds no day: 3600 s late stays at 2 days,
// 3601 s makes 3, and a day plus 3601 s makes 4. An early return still pays the 2 agreed days.
// lateSeconds reports the whole delay, grace included, and is 0 for an early return.
TEST_F(BillTest, RentalDaysWithGrace) {
  exec(R"(INSERT INTO club_settings (key, value) VALUES ('game_settings', '{"rentalGraceMinutes":60}'))");
  const int64_t lent = kNoon - 10 * 86400;
  const int64_t due = lent + 2 * 86400;
  struct Case {
    int64_t returned;
    int64_t charged_days, late_seconds;
  } cases[] = {{due + 7200, 3, 7200}, {due + 1800, 2, 1800}, {due + 3600, 2, 3600},
               {due + 3601, 3, 3601}, {due - 500, 2, 0},     {due + 86400 + 3601, 4, 86400 + 3601}};
  for (const auto& c : cases) {
    // Every round lends station 5, which may hold one open bill at a time, so the previous round's
    // bill is removed first.
    exec("DELETE FROM sessions");
    const int64_t id = bill("stopped", 5, lent, "open", "NULL",
                            "kind, rental_days, rental_daily_price, stopped_at, deposit_amount, deposit_method",
                            "'rental', 2, 700000, " + std::to_string(c.returned) + ", 500000, 'cash'");
    const json b = get_session(id);
    EXPECT_EQ(b["rental"]["dueAt"], due);
    EXPECT_EQ(b["rental"]["chargedDays"], c.charged_days) << c.returned - due;
    EXPECT_EQ(b["rental"]["lateSeconds"], c.late_seconds);
    EXPECT_EQ(b["rental"]["depositMethod"], "cash");
    EXPECT_EQ(b["rentalAmount"], c.charged_days * 700000);
    // The deposit of 500 000 stays out of the total, which is just days times 700 000.
    EXPECT_EQ(b["totalAmount"], c.charged_days * 700000);
    EXPECT_EQ(b["remainingSeconds"], nullptr);
  }
  // An open rental counts to now.
  exec("DELETE FROM sessions");
  // Lent one day ago for one day, this rental is due exactly now, so lateness counted to the clock
  // is 0. No deposit method was stored, hence the null.
  const int64_t open =
      bill("running", 5, kNoon - 86400, "open", "NULL", "kind, rental_days, rental_daily_price", "'rental', 1, 700000");
  EXPECT_EQ(get_session(open)["rental"]["lateSeconds"], 0);
  EXPECT_EQ(get_session(open)["rental"]["depositMethod"], nullptr);
}

TEST_F(BillTest, SettledBillShowsStoredFigures) {
  // The stored figures are chosen to disagree with the rows: the segment alone would compute 3600
  // s and 80 000, not 111 and 222. A settled bill that got recomputed would therefore fail here.
  const int64_t id =
      bill("settled", 1, kNoon - 7200, "open", "NULL",
           "stopped_at, settled_at, play_seconds, play_amount, discount_amount, rounding_amount, "
           "total_amount, debt_amount, rental_amount",
           std::to_string(kNoon - 3600) + ", " + std::to_string(kNoon - 3000) + ", 111, 222, 33, 44, 555, 66, 77");
  segment(id, kNoon - 7200, kNoon - 3600, 80000);
  item(id, "product", 1000, 2, kNoon - 4000);
  payment(id, "card", 400, kNoon - 3000);
  const json b = get_session(id);
  EXPECT_EQ(b["playSeconds"], 111);
  EXPECT_EQ(b["playAmount"], 222);
  EXPECT_EQ(b["discountAmount"], 33);
  EXPECT_EQ(b["roundingAmount"], 44);
  EXPECT_EQ(b["totalAmount"], 555);
  EXPECT_EQ(b["debtAmount"], 66);
  EXPECT_EQ(b["rentalAmount"], 77);
  EXPECT_EQ(b["productsAmount"], 2000);  // items and payments always come from their rows
  EXPECT_EQ(b["paidAmount"], 400);
  EXPECT_EQ(b["remainingSeconds"], nullptr);
}

TEST_F(BillTest, MissingCustomerRowGivesNullCustomer) {
  // SQLite keeps foreign_keys per connection, so the check is switched off on the very connection
  // that inserts customer 999 without a row. The new id must be read from that connection too.
  auto conn = h.connect();
  ASSERT_TRUE(conn.exec("PRAGMA foreign_keys=OFF").ok());
  ASSERT_TRUE(conn.exec("INSERT INTO sessions (station_id, customer_id, status, started_at, created_at) "
                        "VALUES (1, 999, 'running', " +
                        std::to_string(kNoon) + ", 0)")
                  .ok());
  const json b = get_session(conn.last_insert_rowid());
  EXPECT_EQ(b["customer"], nullptr);
  EXPECT_EQ(b["status"], "running");
}

TEST_F(BillTest, ClosedAndMissingBills) {
  const int64_t cancelled = bill("cancelled", 1, kNoon - 600);
  // The rate of 36 000 per hour is 10 per second, so 300 s give 3000.
  segment(cancelled, kNoon - 600, kNoon - 300, 3600 * 10);
  EXPECT_EQ(get_session(cancelled)["playAmount"], 3000);  // computed like an open bill
  EXPECT_EQ(h.call_error("get_session", {{"sessionId", 12345}}), "صورت‌حساب پیدا نشد");
}

// Each block overflows at a different step and must answer with the error, not a wrapped number:
// price times quantity, a year of play at the largest rate, the sum of the parts, and days times
// the daily price.
TEST_F(BillTest, AmountsThatWouldOverflowAreRefused) {
  const std::string big = std::to_string(INT64_MAX / 2);
  const int64_t items = bill("running", std::nullopt, kNoon);
  item(items, "product", INT64_MAX / 2, 3, kNoon);
  EXPECT_EQ(h.call_error("get_session", {{"sessionId", items}}), billing::kAmountTooLarge);

  const int64_t play = bill("running", 1, kNoon - 86400 * 365);
  segment(play, kNoon - 86400 * 365, kNoon, INT64_MAX);
  EXPECT_EQ(h.call_error("get_session", {{"sessionId", play}}), billing::kAmountTooLarge);

  // One hour at INT64_MAX and one service at INT64_MAX each fit in 64 bits; only adding them for
  // the total goes over.
  const int64_t total = bill("running", 2, kNoon - 3600);
  segment(total, kNoon - 3600, kNoon, INT64_MAX, 0, 0, 0, 0, 2);
  item(total, "service", INT64_MAX, 1, kNoon);
  EXPECT_EQ(h.call_error("get_session", {{"sessionId", total}}), billing::kAmountTooLarge);

  const int64_t rental =
      bill("running", 3, kNoon - 86400, "open", "NULL", "kind, rental_days, rental_daily_price", "'rental', 1, " + big);
  // One day at half of INT64_MAX fits. Moving the start back to ten days ago makes the rental nine
  // days late, and the extra days push the product over.
  exec("UPDATE sessions SET started_at = " + std::to_string(kNoon - 10 * 86400) +
       " WHERE id = " + std::to_string(rental));
  EXPECT_EQ(h.call_error("get_session", {{"sessionId", rental}}), billing::kAmountTooLarge);
}

}  // namespace
}  // namespace tallyhub::testing

namespace tallyhub::testing {
namespace {

// The guards are called directly, without a command around them. A stopped bill still counts as
// open; settled and cancelled ones are refused.
TEST_F(BillTest, GuardsOfBillChangingCommands) {
  auto conn = h.connect();
  for (const char* status : {"running", "paused", "stopped"}) {
    const int64_t id = bill(status, std::nullopt, kNoon);
    auto open = billing::require_open_bill(conn, id);
    ASSERT_TRUE(open.ok()) << open.error();
    EXPECT_EQ(open->status, status);
    EXPECT_EQ(open->station_id, std::nullopt);
  }
  for (const char* status : {"settled", "cancelled"}) {
    auto closed = billing::require_open_bill(conn, bill(status, 2, kNoon));
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error(), "این صورت‌حساب بسته شده است");
  }
  EXPECT_EQ(billing::require_open_bill(conn, 999).error(), "صورت‌حساب پیدا نشد");

  const int64_t rental =
      bill("running", 5, kNoon, "open", "NULL", "kind, rental_days, rental_daily_price", "'rental', 1, 700000");
  EXPECT_EQ(billing::refuse_for_rental(conn, rental, "توقف موقت").error(), "کرایه بیرون توقف موقت ندارد");
  EXPECT_TRUE(billing::refuse_for_rental(conn, bill("running", 1, kNoon), "انتقال").ok());
  // A missing bill must be reported as missing, not let through as a bill that is no rental.
  EXPECT_EQ(billing::refuse_for_rental(conn, 999, "تعرفه").error(), "صورت‌حساب پیدا نشد");
}

}  // namespace
}  // namespace tallyhub::testing
