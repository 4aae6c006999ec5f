// Every amount, price, cost and quantity a command takes is within 10^15 either side of zero and
// every stored moment within 1970 … 9999, refused at the edge with the field's Persian label and
// taken just inside; stored texts are bounded and free of control characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "billing/money.hpp"
#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

using billing::kMaxAmount;
using billing::kMaxStoredTime;
using billing::kMinStoredTime;
using commands::json;

// Calls commands with values at and just past their limits and compares the whole refusal text,
// then checks that a refusal wrote nothing. Tables of cases hold, for a command and field, a
// function that builds otherwise valid arguments around the value under test. Each case runs on
// its own harness with the clock pinned to this moment, on a venue that open_venue fills through
// the same commands. A fingerprint of the tables is taken before the refusals and compared after
// each one; the accepted value comes last, because it changes the data.
constexpr int64_t kNow = 1'700'000'000;
// What a refusal past each end says, after the field's name.
struct Reasons {
  // Chosen when the value lies under the low end, the other when it lies over the high end; for
  // moments both hold the same sentence.
  std::string below;
  std::string above;
};
// Amounts are toman, counts are not.
Reasons amount_reasons(const std::string& field) {
  // The label decides the unit, so these three must match the labels in the case table letter for
  // letter. A limit counts among them and is reported without a currency.
  const bool count = field == "تعداد" || field == "موجودی" || field == "مقدار محدودیت";
  // The blank belongs to the unit, so that a count leaves no double blank before the verb.
  const std::string unit = count ? "" : " تومان";
  return {"نمی\u200cتواند کمتر از -1,000,000,000,000,000" + unit + " باشد",
          "نمی\u200cتواند بیشتر از 1,000,000,000,000,000" + unit + " باشد"};
}
// Follows the field's label and a blank, as the amount reasons do, and names the whole era
// whichever end was passed.
const std::string kMomentReason = "باید زمانی از سال 1970 تا پایان سال 9999 میلادی باشد";

// A venue with an open bill on station 1 for a customer, holding a service of the largest price,
// so that a payment, a discount or a debt of the largest amount fits the bill.
struct Venue {
  // The ids stay zero until open_venue fills them; a default Venue serves where the argument
  // builder ignores it.
  int64_t customer = 0;
  int64_t bill = 0;
  int64_t product = 0;
  int64_t service = 0;     // priced 1
  int64_t empty_bill = 0;  // open on station 4, holding nothing
};

// The order matters: the customer must exist before the bill that names it, and the large service
// before it is added to that bill. The ids come straight from the commands' answers.
Venue open_venue(CommandHarness& h) {
  Venue v;
  v.customer = h.call("save_customer", {{"input", {{"firstName", "سارا"}}}});
  v.product = h.call("save_product", {{"input", {{"name", "نوشابه"}, {"costPrice", 1}, {"salePrice", 2}}}});
  v.service = h.call("save_service", {{"input", {{"name", "یک"}, {"price", 1}}}});
  // One unit at this price makes the bill worth 10^15, room enough for the largest payment or
  // discount. Its id is needed just below and is not kept in the Venue.
  const int64_t big = h.call("save_service", {{"input", {{"name", "بزرگ"}, {"price", kMaxAmount}}}});
  v.bill = h.call("start_session",
                  {{"input", {{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}, {"customerId", v.customer}}}});
  h.call("add_session_items",
         {{"sessionId", v.bill}, {"items", json::array({{{"kind", "service"}, {"refId", big}, {"quantity", 1}}})}});
  // A mode belongs to a station type, so the mode for station 4 is looked up through its type
  // instead of assuming mode 1. Ordering by id makes the pick the same on every run.
  const int64_t mode = h.scalar(
      "SELECT m.id FROM tariff_modes AS m JOIN stations AS s ON s.station_type_id = m.station_type_id "
      "WHERE s.id = 4 ORDER BY m.id LIMIT 1");
  // Kept apart from the large bill for the quantity case: 10^15 units at price 1 come to 10^15
  // here, where the other bill already holds that much.
  v.empty_bill = h.call("start_session", {{"input", {{"stationId", 4}, {"modeId", mode}, {"limitKind", "open"}}}});
  return v;
}

json settle_input(const json& changes) {
  json in = {{"payments", json::array()}, {"discountAmount", 0}, {"applyRounding", false}, {"leaveDebt", true}};
  // Replaces whole top-level keys of the defaults. The check is needed because update throws on a
  // JSON value that is not an object, and a bare {} passed as json is null.
  if (changes.is_object()) in.update(changes);
  return in;
}

// Every default is acceptable, so a refusal can come only from the field a case changes. Called
// with {} it returns the defaults as they are.
json expense(const json& changes) {
  json e = {{"title", "اجاره"}, {"amount", 1}, {"spentAt", kNow}};
  if (changes.is_object()) e.update(changes);
  return e;
}

json station_type(const json& changes, const json& mode_changes = json::object()) {
  json mode = {{"name", "ساعتی"}, {"hourlyPrice", 1}, {"specialHourlyPrice", 1}};
  // Must happen before the mode is copied into the modes array below, or the change would not
  // reach the result.
  if (mode_changes.is_object()) mode.update(mode_changes);
  json t = {{"name", "نوع تازه"},      {"icon", "monitor"},     {"specialEnabled", false},
            {"specialStartMinute", 0}, {"specialEndMinute", 0}, {"modes", json::array({mode})}};
  // A shallow merge: a change naming "modes" would replace the whole array, which is why changes
  // to the mode have a parameter of their own.
  if (changes.is_object()) t.update(changes);
  return t;
}

// Counts and sums of everything a command here may write.
int64_t written(CommandHarness& h) {
  // Row counts alone would miss an update in place, so limits and stock are summed too: a limit
  // set from nothing to 500 raises the figure by 500. COALESCE covers bills without a limit, where
  // SUM gives NULL. The stock sum has no such cover and relies on the product that open_venue
  // saves.
  return h.scalar(
      "SELECT (SELECT COUNT(*) + COALESCE(SUM(limit_value), 0) FROM sessions) + (SELECT COUNT(*) FROM session_items) "
      "+ (SELECT COUNT(*) FROM payments) + (SELECT COUNT(*) + SUM(stock) FROM products) "
      "+ (SELECT COUNT(*) FROM services) + (SELECT COUNT(*) FROM station_types) "
      "+ (SELECT COUNT(*) FROM tariff_modes) + (SELECT COUNT(*) FROM stations) "
      "+ (SELECT COUNT(*) FROM stock_movements) + (SELECT COUNT(*) FROM wallet_transactions) "
      "+ (SELECT COUNT(*) FROM expenses) + (SELECT COUNT(*) FROM customers) "
      "+ (SELECT COUNT(*) FROM customer_levels) + (SELECT COUNT(*) FROM club_settings)");
}

struct BoundCase {
  std::string command;
  std::string argument;  // the command's argument that carries the field
  // Opens the expected error text and, for amounts, also selects the unit in amount_reasons.
  std::string where;     // how the refusal names the field
  // Puts the number into one field and keeps the others valid, so that the expected refusal is the
  // only one possible.
  std::function<json(const Venue&, int64_t)> args;
  // The largest value taken, where the command's own bound lies inside the argument's.
  std::optional<int64_t> largest_taken;
};

// Tries four values outside the range, then one that must be taken. Both ends belong to the range,
// so low and high themselves are not among the refused values.
void expect_bounded(const BoundCase& c, int64_t low, int64_t high, const Reasons& reasons) {
  SCOPED_TRACE(c.command + " " + c.where);
  // Declared before the harness, so the pinned time holds from the opening of the venue until the
  // harness is gone.
  ScopedClock clock{kNow};
  CommandHarness h;
  const Venue v = open_venue(h);
  // The field's name and what it allows, in Persian alone; the figure grouped as the page does.
  const int64_t before = written(h);
  // The nearest value past each end catches a bound that is off by one; the extremes of the type
  // catch arithmetic that overflows before the check. For amounts the first is
  // -1,000,000,000,000,001.
  for (const int64_t outside : {low - 1, high + 1, INT64_MIN, INT64_MAX}) {
    const std::string& reason = outside < low ? reasons.below : reasons.above;
    // The full sentence is compared, so a change of wording, grouping or label in the commands
    // shows up here.
    EXPECT_EQ(h.call_error(c.command, c.args(v, outside)), c.where + " " + reason) << outside;
    // Checked after each refusal, which also lets the next value start from the same data.
    EXPECT_EQ(written(h), before);
  }
  // Runs last, since it writes. Where the command has a tighter limit of its own, that limit is
  // used instead of high; the refusals above still lie past the wider one and carry its message.
  EXPECT_NO_THROW(h.call(c.command, c.args(v, c.largest_taken.value_or(high))));
}

TEST(Bounds, AmountsAreRefusedBeyondTheirBoundAndTakenAtIt) {
  const std::vector<BoundCase> cases = {
      {"start_session", "input", "مقدار محدودیت",
       [](const Venue&, int64_t n) -> json {
         // Station 2, because stations 1 and 4 already hold the venue's open bills and a station
         // takes one open bill at a time.
         return {{"input", {{"stationId", 2}, {"modeId", 1}, {"limitKind", "amount"}, {"limitValue", n}}}};
       }},
      {"update_session_details", "limitValue", "مقدار محدودیت",
       [](const Venue& v, int64_t n) -> json {
         return {{"sessionId", v.bill},
                 {"customerId", v.customer},
                 {"note", ""},
                 {"limitKind", "amount"},
                 {"limitValue", n}};
       }},
      {"add_session_items", "items", "تعداد",
       [](const Venue& v, int64_t n) -> json {
         // The service costs 1, so at the upper end the line comes to 10^15 × 1 and the price
         // times quantity stays within the bound as well.
         return {{"sessionId", v.empty_bill},
                 {"items", json::array({{{"kind", "service"}, {"refId", v.service}, {"quantity", n}}})}};
       }},
      {"add_session_payment", "payment", "مبلغ",
       [](const Venue& v, int64_t n) -> json {
         return {{"sessionId", v.bill}, {"payment", {{"method", "cash"}, {"amount", n}}}};
       }},
      {"settle_session", "input", "مبلغ تخفیف",
       [](const Venue& v, int64_t n) -> json {
         // The large service on this bill lets a discount of 10^15 be accepted at the upper end.
         return {{"sessionId", v.bill}, {"input", settle_input({{"discountAmount", n}})}};
       }},
      {"settle_session", "input", "مبلغ",
       [](const Venue& v, int64_t n) -> json {
         // Has the same label as the payment added to an open bill, but here the amount sits
         // inside the list of payments of the settlement.
         return {{"sessionId", v.bill},
                 {"input", settle_input({{"payments", json::array({{{"method", "card"}, {"amount", n}}})}})}};
       }},
      {"start_rental", "input", "مبلغ ودیعه",
       [](const Venue& v, int64_t n) -> json {
         return {{"input",
                  {{"stationId", 3},
                   {"customerId", v.customer},
                   {"days", 1},
                   {"depositAmount", n},
                   {"depositMethod", "cash"}}}};
       }},
      {"start_rental", "input", "کرایه روزانه",
       [](const Venue& v, int64_t n) -> json {
         // No deposit is given, so the daily price is the one amount that can be refused. Past
         // 10^15 the general bound answers, while the largest value taken is kMaxDailyPrice.
         return {{"input", {{"stationId", 3}, {"customerId", v.customer}, {"days", 1}, {"dailyPrice", n}}}};
       },
       kMaxDailyPrice},
      {"save_station_type", "input", "کرایه روزانه",
       [](const Venue&, int64_t n) -> json {
         return {{"input", station_type({{"rentalDailyPrice", n}})}};
       },
       kMaxDailyPrice},
      {"save_station_type", "input", "قیمت ساعتی",
       [](const Venue&, int64_t n) -> json {
         // The hourly prices belong to the mode, so the changes to the type are left empty; the
         // rental price above belongs to the type itself.
         return {{"input", station_type({}, {{"hourlyPrice", n}})}};
       },
       kMaxHourlyPrice},
      {"save_station_type", "input", "قیمت ساعتی ویژه",
       [](const Venue&, int64_t n) -> json {
         return {{"input", station_type({}, {{"specialHourlyPrice", n}})}};
       },
       kMaxHourlyPrice},
      {"save_station", "input", "کرایه روزانه",
       [](const Venue&, int64_t n) -> json {
         // Number 9 is meant to be free in type 1, as an active station number may not repeat
         // within its type.
         return {{"input", {{"number", 9}, {"name", "تازه"}, {"stationTypeId", 1}, {"rentalDailyPrice", n}}}};
       },
       kMaxDailyPrice},
      {"save_service", "input", "قیمت",
       [](const Venue&, int64_t n) -> json {
         return {{"input", {{"name", "تازه"}, {"price", n}}}};
       }},
      {"save_product", "input", "قیمت خرید",
       [](const Venue&, int64_t n) -> json {
         return {{"input", {{"name", "تازه"}, {"costPrice", n}, {"salePrice", 1}}}};
       }},
      {"save_product", "input", "قیمت فروش",
       [](const Venue&, int64_t n) -> json {
         return {{"input", {{"name", "تازه"}, {"costPrice", 1}, {"salePrice", n}}}};
       }},
      {"save_product", "input", "موجودی",
       [](const Venue&, int64_t n) -> json {
         return {{"input", {{"name", "تازه"}, {"costPrice", 1}, {"salePrice", 1}, {"stock", n}}}};
       }},
      {"restock_product", "quantity", "تعداد",
       [](const Venue& v, int64_t n) -> json {
         return {{"productId", v.product}, {"quantity", n}, {"unitCost", 1}, {"note", ""}};
       }},
      {"restock_product", "unitCost", "قیمت خرید واحد",
       [](const Venue& v, int64_t n) -> json {
         return {{"productId", v.product}, {"quantity", 1}, {"unitCost", n}, {"note", ""}};
       }},
      {"adjust_product_stock", "stock", "موجودی",
       [](const Venue& v, int64_t n) -> json {
         return {{"productId", v.product}, {"stock", n}, {"note", ""}};
       }},
      {"charge_wallet", "amount", "مبلغ",
       [](const Venue& v, int64_t n) -> json {
         return {{"customerId", v.customer}, {"amount", n}, {"giftAmount", 0}, {"method", "cash"}, {"note", ""}};
       }},
      {"charge_wallet", "giftAmount", "شارژ هدیه",
       [](const Venue& v, int64_t n) -> json {
         // The paid amount is zero, so the gift alone is tested; a charge made up of a gift only
         // must be accepted.
         return {{"customerId", v.customer}, {"amount", 0}, {"giftAmount", n}, {"method", "cash"}, {"note", ""}};
       }},
      {"save_expense", "input", "مبلغ",
       [](const Venue&, int64_t n) -> json {
         return {{"input", expense({{"amount", n}})}};
       }},
      {"add_monthly_expenses", "input", "مبلغ",
       [](const Venue&, int64_t n) -> json {
         // The date is valid, which leaves the amount as the sole cause of a refusal.
         return {{"input", expense({{"amount", n}})}, {"dates", json::array({kNow})}};
       }},
  };
  // The same range serves counts and money, and the label passed as where picks the wording for
  // each.
  for (const BoundCase& c : cases) expect_bounded(c, -kMaxAmount, kMaxAmount, amount_reasons(c.where));
}

TEST(Bounds, StoredMomentsAreRefusedOutsideTheEraAndTakenAtItsEnds) {
  const std::vector<BoundCase> cases = {
      {"save_expense", "input", "تاریخ هزینه",
       [](const Venue&, int64_t t) -> json {
         return {{"input", expense({{"spentAt", t}})}};
       }},
      {"save_expense", "input", "زمان کنار گذاشتن یادآوری",
       [](const Venue&, int64_t t) -> json {
         // The reminder is switched on along with the dismissal time, so the field is tested on an
         // expense that has a reminder.
         return {{"input", expense({{"remind", true}, {"reminderDismissedAt", t}})}};
       }},
      {"add_monthly_expenses", "input", "تاریخ هزینه",
       [](const Venue&, int64_t t) -> json {
         // Here the moment inside the input is out of range and the list of dates is good; the
         // next case turns this round.
         return {{"input", expense({{"spentAt", t}})}, {"dates", json::array({kNow})}};
       }},
      {"add_monthly_expenses", "dates", "تاریخ\u200cها",
       [](const Venue&, int64_t t) -> json {
         // The bad date follows a good one, so the unchanged fingerprint also proves that the
         // expense for the first date was not kept.
         return {{"input", expense({})}, {"dates", json::array({kNow, t})}};
       }},
  };
  for (const BoundCase& c : cases) {
    expect_bounded(c, kMinStoredTime, kMaxStoredTime, Reasons{kMomentReason, kMomentReason});
    // The first moment of the era is taken as well.
    ScopedClock clock{kNow};
    // A second harness, as the one in expect_bounded is gone by now and had already taken the
    // value at the upper end.
    CommandHarness h;
    // An empty Venue will do, because none of these four builders reads it. A new case that needs
    // an id must open a venue here first.
    EXPECT_NO_THROW(h.call(c.command, c.args(Venue{}, kMinStoredTime))) << c.command << " " << c.where;
  }
}

// Readings outside the era are brought to its nearer end: one second past kMaxStoredTime still
// gives kMaxStoredTime, and -1 gives kMinStoredTime. Stamps taken from the clock therefore stay
// within the range the commands accept.
TEST(Bounds, TheClockNeverHandsOutAMomentTheCommandsWouldRefuse) {
  struct Case {
    int64_t clock;
    int64_t now;
  } cases[] = {{-1, kMinStoredTime},
               {INT64_MIN, kMinStoredTime},
               {kMaxStoredTime, kMaxStoredTime},
               {kMaxStoredTime + 1, kMaxStoredTime},
               {INT64_MAX, kMaxStoredTime}};
  for (const Case& c : cases) {
    // Lives for one round, so each row sets the clock afresh.
    ScopedClock clock{c.clock};
    EXPECT_EQ(now_unix_seconds(), c.now) << c.clock;
  }
}

// A largest payment and discount on a bill of the largest price still settle, and the day's
// figures stay exact.
TEST(Bounds, ABillAtTheBoundSettles) {
  ScopedClock clock{kNow};
  CommandHarness h;
  const Venue v = open_venue(h);
  h.call("add_session_payment", {{"sessionId", v.bill}, {"payment", {{"method", "cash"}, {"amount", kMaxAmount}}}});
  h.call("stop_session", {{"sessionId", v.bill}});
  // No payment is added and no debt is allowed, so the 10^15 paid earlier must cover the bill
  // exactly.
  h.call("settle_session", {{"sessionId", v.bill}, {"input", settle_input({{"leaveDebt", false}})}});
  // The clock stands still between start and stop, so no playing time is added and the total is
  // the service alone.
  EXPECT_EQ(h.scalar("SELECT total_amount FROM sessions WHERE id = " + std::to_string(v.bill)), kMaxAmount);
  // A second on either side keeps the settlement inside the range whether or not its ends are
  // included.
  const json history = h.call("list_session_history", {{"from", kNow - 1}, {"to", kNow + 1}});
  ASSERT_EQ(history.size(), 1u);
  // 10^15 lies below 2^53, so the figure would stay exact even for a reader that holds numbers as
  // doubles.
  EXPECT_EQ(history[0]["paidCash"], kMaxAmount);
}

struct TextCase {
  std::string command;
  // Opens the expected error text, and picks out the required names in the visible-character test.
  std::string label;
  // Selects the limit, 4000 characters against 200, and whether the direction and hidden
  // characters are tried, which are tested on names alone.
  bool note;  // a free text: longer, and line breaks kept
  std::function<json(const Venue&, const std::string&)> args;
};

// Counts pieces, not bytes: 200 times a Persian letter is 200 characters and 400 bytes.
std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Shared by the two text tests, one of which selects by label. The label of a required name must
// stay unique here, because that test counts its matches; the label for notes repeats freely.
std::vector<TextCase> text_cases() {
  return {
      {"save_station_type", "نام نوع ایستگاه", false,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", station_type({{"name", s}})}};
       }},
      {"save_station_type", "نام تعرفه", false,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", station_type({}, {{"name", s}})}};
       }},
      {"save_station_type", "نماد", false,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", station_type({{"icon", s}})}};
       }},
      {"save_station", "نام ایستگاه", false,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", {{"number", 9}, {"name", s}, {"stationTypeId", 1}}}};
       }},
      {"save_service", "نام خدمت", false,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", {{"name", s}, {"price", 1}}}};
       }},
      {"save_product_category", "نام دسته", false,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", {{"name", s}}}};
       }},
      {"save_product", "نام کالا", false,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", {{"name", s}, {"costPrice", 1}, {"salePrice", 1}}}};
       }},
      {"save_product", "یادداشت", true,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", {{"name", "تازه"}, {"costPrice", 1}, {"salePrice", 1}, {"note", s}}}};
       }},
      {"save_customer", "نام مشتری", false,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", {{"firstName", s}}}};
       }},
      {"save_customer", "نام خانوادگی", false,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", {{"firstName", "تازه"}, {"lastName", s}}}};
       }},
      {"save_customer", "یادداشت", true,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", {{"firstName", "تازه"}, {"note", s}}}};
       }},
      {"save_customer", "نشانی", true,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", {{"firstName", "تازه"}, {"address", s}}}};
       }},
      {"save_customer_levels", "نام سطح", false,
       [](const Venue&, const std::string& s) -> json {
         return {{"levels", json::array({{{"name", s}, {"minHours", 1}, {"discountPercent", 5}}})}};
       }},
      {"save_expense", "عنوان هزینه", false,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", expense({{"title", s}})}};
       }},
      {"save_expense", "دسته هزینه", false,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", expense({{"category", s}})}};
       }},
      {"add_monthly_expenses", "یادداشت", true,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", expense({{"note", s}})}, {"dates", json::array({kNow})}};
       }},
      {"start_session", "یادداشت", true,
       [](const Venue&, const std::string& s) -> json {
         return {{"input", {{"stationId", 2}, {"modeId", 1}, {"limitKind", "open"}, {"note", s}}}};
       }},
      {"update_session_details", "یادداشت", true,
       [](const Venue& v, const std::string& s) -> json {
         return {{"sessionId", v.bill}, {"customerId", v.customer}, {"note", s}, {"limitKind", "open"}};
       }},
      {"counter_sale", "یادداشت", true,
       [](const Venue& v, const std::string& s) -> json {
         // The sale has to go through for the longest note, so the payment of 1 covers one unit of
         // the service priced 1 and no debt is left.
         return {{"input",
                  {{"note", s},
                   {"items", json::array({{{"kind", "service"}, {"refId", v.service}, {"quantity", 1}}})},
                   {"settle", settle_input({{"payments", json::array({{{"method", "cash"}, {"amount", 1}}})},
                                            {"leaveDebt", false}})}}}};
       }},
      {"start_rental", "یادداشت", true,
       [](const Venue& v, const std::string& s) -> json {
         return {{"input", {{"stationId", 3}, {"customerId", v.customer}, {"days", 1}, {"note", s}}}};
       }},
      {"start_rental", "یادداشت ودیعه", true,
       [](const Venue& v, const std::string& s) -> json {
         // No deposit amount is given: the text is checked, and accepted at its limit, without
         // one.
         return {{"input", {{"stationId", 3}, {"customerId", v.customer}, {"days", 1}, {"depositNote", s}}}};
       }},
      {"restock_product", "یادداشت", true,
       [](const Venue& v, const std::string& s) -> json {
         return {{"productId", v.product}, {"quantity", 1}, {"unitCost", 1}, {"note", s}};
       }},
      {"adjust_product_stock", "یادداشت", true,
       [](const Venue& v, const std::string& s) -> json {
         return {{"productId", v.product}, {"stock", 5}, {"note", s}};
       }},
      {"charge_wallet", "یادداشت", true,
       [](const Venue& v, const std::string& s) -> json {
         return {{"customerId", v.customer}, {"amount", 1}, {"giftAmount", 0}, {"method", "cash"}, {"note", s}};
       }},
      {"set_club_name", "نام برنامه", false,
       [](const Venue&, const std::string& s) -> json {
         // Takes the same bound as other names but is not among the required ones, since a blank
         // name falls back to a default.
         return {{"name", s}};
       }},
  };
}

TEST(Bounds, StoredTextsAreBoundedAndFreeOfControlCharacters) {
  // Begins with a blank, as it is joined directly to the label.
  const std::string control = " نباید نویسهٔ کنترلی داشته باشد";
  for (const TextCase& c : text_cases()) {
    SCOPED_TRACE(c.command + " " + c.label);
    ScopedClock clock{kNow};
    CommandHarness h;
    const Venue v = open_venue(h);
    // The limits apply after trimming: 201 letters padded with blanks are refused for their
    // length, while 200 padded ones are taken.
    const size_t max = c.note ? 4000 : 200;
    const std::string too_long = c.label + " نمی\u200cتواند بیش از " + std::to_string(max) + " نویسه باشد";
    const int64_t before = written(h);
    struct Refusal {
      std::string text;
      std::string error;
    };
    const std::vector<Refusal> refusals = {
        {std::string("PS5\0", 4), c.label + control},
        {std::string("P\0S5", 4), c.label + control},
        {"PS5\x1b[2J", c.label + control},
        {"PS5\x7f\x01", c.label + control},
        // DEL and the C1 controls are controls as much as the C0 ones.
        {"PS5\x7f", c.label + control},
        {"PS\u00855", c.label + control},
        {"PS5\u009b2J", c.label + control},
        {c.note ? "a\vb" : "a\tb", c.label + control},
        {c.note ? "a\fb" : "a\nb", c.label + control},
        // Characters, not bytes, are counted: a Persian letter is two bytes.
        {repeated("ب", max + 1), too_long},
        {"  " + repeated("x", max + 1) + "  ", too_long},
    };
    // A copy that can grow: the characters below are added for names and left out for notes.
    std::vector<Refusal> all = refusals;
    if (!c.note) {
      // A name shows inside other text: an override or isolate left open turns it around
      // ("\u202eبوهلات" would reverse the window title), and a line separator breaks its line.
      for (const char* bidi : {"\u202a", "\u202b", "\u202c", "\u202d", "\u202e", "\u2066", "\u2067", "\u2068", "\u2069",
                               "\u2028", "\u2029"})
        all.push_back({"PS5 " + std::string(bidi) + "بوهلات", c.label + control});
      // Tag characters spell a hidden text, the annotation marks hide the text between them, and
      // a noncharacter is no text at all.
      for (const char* hidden : {"\U000E0000", "\U000E0001", "\U000E0041", "\U000E007F", "\uFFF9", "\uFFFA", "\uFFFB",
                                 "\uFFFE", "\uFFFF", "\uFDD0"})
        all.push_back({"PS5" + std::string(hidden), c.label + control});
    }
    for (const Refusal& r : all) {
      // The text is printed as JSON on a failure, so a NUL appears as an escape and does not
      // vanish from the message.
      EXPECT_EQ(h.call_error(c.command, c.args(v, r.text)), r.error) << json(r.text).dump();
      EXPECT_EQ(written(h), before);
    }
    // At the bound, padded with blanks that trimming removes; a note keeps its tabs and line
    // breaks, as pasted from a table.
    const std::string longest = c.note ? repeated("ب", max - 7) + "\r\nب\tب\nب" : repeated("ب", max);
    // The note ends in seven counted characters, CR, LF, tab, LF and three letters, so 3993 + 7
    // gives 4000. The blanks around it would push it past the limit if they were counted before
    // trimming.
    EXPECT_NO_THROW(h.call(c.command, c.args(v, "  " + longest + " ")));
  }
}

// A required name needs a character that shows; the zero-width non-joiner Persian spelling needs
// is kept inside one, and the marks that only set a direction stay too.
TEST(Bounds, ARequiredNameNeedsAVisibleCharacterAndKeepsTheNonJoiner) {
  // Labels as they stand in text_cases. The name of the venue is missing on purpose of the checks
  // at the end, which expect a default instead of a refusal.
  const std::vector<std::string> required = {"نام نوع ایستگاه", "نام تعرفه", "نام ایستگاه", "نام خدمت",   "نام دسته",
                                             "نام کالا",        "نام مشتری", "نام سطح",     "عنوان هزینه"};
  size_t seen = 0;
  for (const TextCase& c : text_cases()) {
    if (std::find(required.begin(), required.end(), c.label) == required.end()) continue;
    // Without this count a label changed in one place would drop its case from the loop and the
    // test would still pass.
    ++seen;
    SCOPED_TRACE(c.command + " " + c.label);
    ScopedClock clock{kNow};
    CommandHarness h;
    const Venue v = open_venue(h);
    const int64_t before = written(h);
    // Combining marks alone show nothing: they sit on a letter before them.
    for (const char* invisible : {"\u200b", "\ufeff", "\u200c", " \u200b\u200c\u200d ", "\u2060\u00ad", "\u200e",
                                  "\u0301", "\u064b", "\u0670\u0651", "\u20dd"}) {
      // The answer is the one asking for a value, not the one about control characters: text with
      // nothing to show counts as missing.
      EXPECT_EQ(h.call_error(c.command, c.args(v, invisible)), c.label + " را وارد کنید") << json(invisible).dump();
      EXPECT_EQ(written(h), before);
    }
    // Accepted with a non-joiner inside the word and a right-to-left mark at its end, two
    // characters that are refused above or below a name when they stand alone.
    EXPECT_NO_THROW(h.call(c.command, c.args(v, "می\u200cخانه\u200f")));
  }
  // All nine labels must have been found, each exactly once.
  EXPECT_EQ(seen, required.size());
  // A venue name of nothing visible is the default name, as a blank one is.
  CommandHarness h;
  // The command answers with the name now in force, so the default shows in the answer itself.
  EXPECT_EQ(h.call("set_club_name", {{"name", "\u200b\ufeff"}}), "تالی هاب");
  EXPECT_EQ(h.call("set_club_name", {{"name", "\u0301"}}), "تالی هاب");
  // Marks that sit on a letter are kept, and the name comes back in the same sequence, with the
  // accent not merged into its letter.
  EXPECT_EQ(h.call("set_club_name", {{"name", "Cafe\u0301 \u0645\u064b"}}), "Cafe\u0301 \u0645\u064b");
  EXPECT_EQ(h.call("set_club_name", {{"name", "می\u200cخانه"}}), "می\u200cخانه");
  // Reads the table directly, so the non-joiner is proved to be stored and not merely echoed in
  // the answer.
  EXPECT_EQ(h.scalar("SELECT value = 'می\u200cخانه' FROM club_settings WHERE key = 'club_name'"), 1);
}

// A name that differs from a stored one only by a NUL is no new name.
TEST(Bounds, ANulBesideAnEqualNameIsRefused) {
  CommandHarness h;
  h.call("save_product", {{"input", {{"name", "PS5"}, {"costPrice", 1}, {"salePrice", 1}}}});
  // Counted after the first save, so the later comparison shows whether the refused name added a
  // second row.
  const int64_t products = h.scalar("SELECT COUNT(*) FROM products");
  // Four characters, the NUL included. Cut at the NUL it would equal the saved name, so the
  // refusal must rest on the full length.
  EXPECT_EQ(h.call_error("save_product",
                         {{"input", {{"name", std::string("PS5\0", 4)}, {"costPrice", 1}, {"salePrice", 1}}}}),
            "نام کالا نباید نویسهٔ کنترلی داشته باشد");
  // The NUL stands inside the path here: seven characters, of which a reader that stops at a NUL
  // would see just "/tmp".
  EXPECT_EQ(h.call_error("set_backup_destination", {{"destination", std::string("/tmp\0/x", 7)}}),
            "مقصد پشتیبان نباید نویسهٔ کنترلی داشته باشد");
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM products"), products);
}

}  // namespace
}  // namespace tallyhub::testing
