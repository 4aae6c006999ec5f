// The settlement case table the page's arithmetic is tested on, run against the program: each
// case builds its bill on a fresh database, checks the quote holds the figures the page works
// from, sends the settlement the page would send and checks what was stored or refused.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "billing/tariff.hpp"
#include "commands/game_settings.hpp"
#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

constexpr int64_t kStart = 1'767'254'400;  // 2026-01-01 08:00 UTC, outside any special hours
constexpr int64_t kBilliard = 5;           // mode 9 "ساعتی" at 90 000 an hour
constexpr int64_t kHourly = 9;
constexpr int64_t kRentalStation = 1;

// The root comes from TALLYHUB_SOURCE_DIR when it is set. Otherwise it is two directories above
// this source file's own, which holds only while the sources are where they were compiled. A
// missing table throws here and malformed JSON throws in parse, so neither can pass as an empty
// set of cases.
json load_table() {
  const char* root = std::getenv("TALLYHUB_SOURCE_DIR");
  const std::filesystem::path base =
      root ? std::filesystem::path(root) : std::filesystem::path(__FILE__).parent_path() / ".." / "..";
  std::ifstream in(base / "tests" / "cases" / "settlement_cases.json");
  if (!in) throw std::runtime_error("settlement_cases.json not found under " + base.string());
  return json::parse(in);
}

// Parsed once, on first use. The suite registration at the bottom needs the table before any test
// runs, and a function-local static is ready then, whatever the order in which globals are
// initialised. The object lives until the program ends, so tests may keep references into it.
const json& table() {
  static const json t = load_table();
  return t;
}

// Every key of `want` is in `got` with the same value; objects are compared key by key.
void expect_contains(const json& got, const json& want, const std::string& path) {
  // Keys that only `got` has are ignored. Arrays and plain values are compared whole, and an
  // object wanted where something else came falls through to the comparison below and fails there.
  if (want.is_object() && got.is_object()) {
    for (const auto& [key, value] : want.items()) {
      // Reading an absent key of a const json is undefined, so the check has to stop before the
      // lookup. ASSERT leaves only the current level of the recursion; the caller goes on with its
      // next key.
      ASSERT_TRUE(got.contains(key)) << path << "." << key;
      expect_contains(got[key], value, path + "." + key);
    }
    return;
  }
  EXPECT_EQ(got, want) << path;
}

// The quote a case expects: the table's defaults under the case's own keys.
json expected_quote(const json& c) {
  // A copy, so one case's changes never reach the shared table.
  json q = table()["quoteDefaults"];
  const json& own = c["quote"];
  for (const auto& [key, value] : own.items()) {
    // The session is merged key by key, so a case that names only one of its figures keeps the
    // defaults of the others. Any other key replaces its default whole, nested content included.
    if (key == "session") {
      for (const auto& [k, v] : value.items()) q["session"][k] = v;
    } else {
      q[key] = value;
    }
  }
  return q;
}

// The fallback stands in for an absent key only. A key present with null still goes through get,
// which throws for a number or a string.
template <typename T>
T value_or(const json& obj, const char* key, T fallback) {
  return obj.contains(key) ? obj[key].get<T>() : fallback;
}

class SharedSettlementCase : public BillFixture, public ::testing::WithParamInterface<size_t> {
 protected:
  SharedSettlementCase() : BillFixture(kStart) {}

  // Builds the case's bill, stopped as the settlement dialog leaves it; returns its id.
  int64_t build(const json& c, std::optional<int64_t>& cust) {
    const json& bill = c["bill"];
    commands::GameSettings s;
    // A case without settings stores the defaults of GameSettings, so its rounding is written
    // explicitly too.
    if (c.contains("settings")) {
      s.rounding_step = c["settings"]["roundingStep"];
      s.rounding_mode = c["settings"]["roundingMode"];
    }
    EXPECT_TRUE(commands::store_game_settings(conn, s).ok());
    if (bill.contains("customer")) {
      const json& who = bill["customer"];
      if (who.contains("level")) {
        // With the other levels gone and a threshold of 0 hours, the case's level is the only one
        // there is and needs no play history.
        exec("DELETE FROM customer_levels; INSERT INTO customer_levels (name, min_hours, discount_percent) VALUES ('" +
             who["level"]["name"].get<std::string>() + "', 0, " + of(who["level"]["percent"]) + ")");
      }
      cust = customer("مینا", "کاظمی",
                      who.contains("birthMonth") ? std::optional<int64_t>(who["birthMonth"]) : std::nullopt);
      // The opening balance is made by a real charge, because the test ends by summing
      // wallet_transactions. A balance of 0 makes no charge and leaves no row.
      const int64_t balance = who["balance"];
      if (balance > 0)
        h.call("charge_wallet",
               {{"customerId", *cust}, {"amount", balance}, {"giftAmount", 0}, {"method", "cash"}, {"note", ""}});
    }
    int64_t id = 0;
    int64_t end = kStart;
    if (bill.contains("rental")) {
      const json& r = bill["rental"];
      exec("UPDATE stations SET rental_daily_price=" + of(r["dailyPrice"]) + " WHERE id=" + of(kRentalStation));
      // A rental case must name a customer, since `cust` is dereferenced here without a check.
      json input = {{"stationId", kRentalStation},
                    {"customerId", *cust},
                    {"days", r["days"]},
                    {"note", ""},
                    {"depositAmount", r["deposit"]},
                    {"depositMethod", r["depositMethod"]},
                    {"depositNote", ""}};
      id = h.call("start_rental", {{"input", input}}).get<int64_t>();
      // Two days returned an hour late end at kStart + 2 * 86 400 + 3 600, which is kStart + 176
      // 400.
      end = kStart + r["days"].get<int64_t>() * 86'400 + r["lateSeconds"].get<int64_t>();
    } else {
      json input = {{"stationId", kBilliard}, {"modeId", kHourly}, {"limitKind", "open"}};
      if (bill.contains("limitSeconds")) {
        input["limitKind"] = "duration";
        input["limitValue"] = bill["limitSeconds"];
      }
      if (cust) input["customerId"] = *cust;
      id = h.call("start_session", {{"input", input}}).get<int64_t>();
      end = kStart + bill["playSeconds"].get<int64_t>();
    }
    if (bill.contains("services")) {
      json items = json::array();
      for (const json& price : bill["services"]) {
        // Each price becomes a service of its own. The row id has to be read before the next
        // insert, as last_insert_rowid() reports only the latest one on its connection.
        exec("INSERT INTO services (name, price, sort_order) VALUES ('خدمت', " + of(price) + ", 9)");
        items.push_back({{"kind", "service"}, {"refId", conn.last_insert_rowid()}, {"quantity", 1}});
      }
      h.call("add_session_items", {{"sessionId", id}, {"items", items}});
    }
    // Prepayments go in while the bill is still running, after its items and before the stop.
    for (const json& p : value_or(bill, "prepayments", json::array()))
      h.call("add_session_payment", {{"sessionId", id}, {"payment", p}});
    // The clock has to reach the end before the stop, or the bill would close with no time played.
    clock.set(end);
    h.call("stop_session", {{"sessionId", id}});
    clock.set(end + 30);  // the settlement comes a little later and must not charge more
    return id;
  }
};

TEST(SharedRoundingCases, TheProgramRoundsAsThePage) {
  for (const json& r : table()["rounding"]) {
    EXPECT_EQ(billing::rounding_adjustment(r["amount"], r["step"], r["mode"].get<std::string>()),
              r["adjustment"].get<int64_t>())
        << r.dump();
  }
}

// The billiard table's only mode at the case's hourly price, everywhere in the day.
class SharedStartCase : public BillFixture {
 protected:
  SharedStartCase() : BillFixture(kStart) {}
  int64_t start(int64_t hourly_price, const char* limit_kind, int64_t limit_value) {
    // The normal and the special price are set alike, so the hour of the day cannot change the
    // result.
    exec("UPDATE tariff_modes SET hourly_price=" + of(hourly_price) + ", special_hourly_price=" + of(hourly_price) +
         " WHERE id=" + of(kHourly));
    // The loops reuse one fixture and may have moved the clock, so each start goes back to kStart.
    clock.set(kStart);
    const json input = {
        {"stationId", kBilliard}, {"modeId", kHourly}, {"limitKind", limit_kind}, {"limitValue", limit_value}};
    return h.call("start_session", {{"input", input}}).get<int64_t>();
  }
  // Closes the bill directly in the table, because the station must be free before the loop's next
  // start.
  void settle_away(int64_t id) { exec("UPDATE sessions SET status='cancelled' WHERE id=" + of(id)); }
};

TEST_F(SharedStartCase, ThePrepaymentOfADurationIsWhatThatPlayCosts) {
  for (const json& c : table()["start"]) {
    SCOPED_TRACE(c.dump());
    const int64_t minutes = c["minutes"];
    const int64_t id = start(c["hourlyPrice"], "duration", minutes * 60);
    // The clock stops exactly at the limit, so the whole duration is charged and nothing remains.
    // Ninety minutes at 90 000 an hour come to 135 000 before any rounding.
    clock.set(kStart + minutes * 60);
    const json bill = h.call("get_session", {{"sessionId", id}});
    EXPECT_EQ(bill["playAmount"], c["prepay"]);
    EXPECT_EQ(bill["remainingSeconds"], 0);
    settle_away(id);
  }
}

TEST_F(SharedStartCase, TheMinutesAnAmountBuysAreTheRemainingTime) {
  for (const json& c : table()["estimate"]) {
    SCOPED_TRACE(c.dump());
    const int64_t id = start(c["hourlyPrice"], "amount", c["amount"]);
    const json bill = h.call("get_session", {{"sessionId", id}});
    // The clock has not moved since the start, so this is all the time the amount buys, cut to
    // whole minutes. 50 000 at 90 000 an hour buys 2 000 seconds, which counts as 33 minutes. A
    // null in the table is met by 0.
    const int64_t minutes = bill["remainingSeconds"].get<int64_t>() / 60;
    EXPECT_EQ(minutes, c["minutes"].is_null() ? 0 : c["minutes"].get<int64_t>());
    settle_away(id);
  }
}

TEST_P(SharedSettlementCase, QuotesAndSettlesAsThePageComputes) {
  const json& c = table()["settlement"][GetParam()];
  SCOPED_TRACE(c["name"].get<std::string>());
  std::optional<int64_t> cust;
  const int64_t id = build(c, cust);
  const json& entry = c["entry"];
  const json& want = c["expect"];

  const json quote = h.call("quote_settlement", {{"sessionId", id}});
  expect_contains(quote, expected_quote(c), "quote");
  const bool waive = value_or(entry, "waiveOvertime", false);
  // The page drops the overtime from the subtotal when it is waived: a total of 120 000 with 20
  // 000 of overtime gives 100 000. The quote itself knows nothing of the waiver, so it is
  // subtracted here.
  EXPECT_EQ(
      quote["session"]["totalAmount"].get<int64_t>() - (waive ? quote["session"]["overtimeAmount"].get<int64_t>() : 0),
      want["subtotal"].get<int64_t>());

  // What the page sends: the clamped discount, the typed amounts above 0 in method order.
  json payments = json::array();
  const json typed = value_or(entry, "payments", json::object());
  for (const char* method : {"cash", "card", "wallet"}) {
    // "کل مبلغ" on a method leaves it the amount the page worked out.
    const int64_t amount = value_or<std::string>(entry, "fill", "") == method ? want["filled"].get<int64_t>()
                                                                              : value_or<int64_t>(typed, method, 0);
    if (amount > 0) payments.push_back(pay(method, amount));
  }
  // The discount and the applied deposit come from the expected figures rather than from the
  // entry, because the page has already limited them by the time it sends them.
  const json input = {{"payments", payments},
                      {"discountAmount", want["discount"]},
                      {"applyRounding", value_or(entry, "applyRounding", true)},
                      {"leaveDebt", value_or(entry, "leaveDebt", false)},
                      {"depositApplied", value_or<int64_t>(want, "depositApplied", 0)},
                      {"waiveOvertime", waive}};
  const json args = {{"sessionId", id}, {"input", input}};
  const std::string bill = " FROM sessions WHERE id=" + of(id);
  // Counted before settling, so that a refusal can be shown to add no payment even on a bill that
  // already had prepayments.
  const int64_t prepaid = count("SELECT COUNT(*) FROM payments WHERE session_id=" + of(id));

  if (want.contains("error")) {
    EXPECT_EQ(h.call_error("settle_session", args), want["error"].get<std::string>());
    EXPECT_EQ(count("SELECT status='stopped' AND settled_at IS NULL" + bill), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE session_id=" + of(id)), prepaid);
    return;
  }
  EXPECT_TRUE(h.call("settle_session", args).is_null());
  const json& settled = want["settled"];
  EXPECT_EQ(count("SELECT discount_amount" + bill), want["discount"].get<int64_t>());
  EXPECT_EQ(count("SELECT rounding_amount" + bill), want["rounding"].get<int64_t>());
  EXPECT_EQ(count("SELECT total_amount" + bill), want["total"].get<int64_t>());
  EXPECT_EQ(count("SELECT debt_amount" + bill), settled["debt"].get<int64_t>());
  EXPECT_EQ(count("SELECT deposit_applied" + bill), value_or<int64_t>(want, "depositApplied", 0));
  // Everything received, deposit included, plus the debt is the total.
  EXPECT_EQ(count("SELECT COALESCE(SUM(amount), 0) FROM payments WHERE session_id=" + of(id)),
            want["paid"].get<int64_t>());
  // Both sides come from the table, so this checks that the case agrees with itself; the stored
  // figures were compared with it above.
  EXPECT_EQ(want["paid"].get<int64_t>() + settled["debt"].get<int64_t>(), want["total"].get<int64_t>());
  // The balance is the sum of the customer's wallet rows, opening charge included. The ASSERT
  // keeps an empty `cust` from being dereferenced.
  if (settled.contains("balance")) {
    ASSERT_TRUE(cust.has_value());
    EXPECT_EQ(count("SELECT COALESCE(SUM(amount), 0) FROM wallet_transactions WHERE customer_id=" + of(*cust)),
              settled["balance"].get<int64_t>());
  }
}

// GoogleTest accepts only ASCII letters, digits and underscores in these names, and they must be
// unique: "a-b" and "a b" would both become "a_b" and clash. The cast is needed because isalnum is
// undefined for negative char values, which UTF-8 bytes can give.
std::string case_name(const ::testing::TestParamInfo<size_t>& info) {
  std::string name = table()["settlement"][info.param]["name"];
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// The parameter is an index with an exclusive upper bound, so a case added to the JSON becomes a
// test without a change here.
INSTANTIATE_TEST_SUITE_P(Table, SharedSettlementCase, ::testing::Range<size_t>(0, table()["settlement"].size()),
                         case_name);

}  // namespace
}  // namespace tallyhub::testing
