// Reads of what is stored, when the stored data is odd: a bill whose computer clock was set back
// while it was open, and a damaged figure in the wallet ledger.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

constexpr int64_t kStart = 1'760'000'000;

std::vector<int64_t> history_ids(CommandHarness& h, const json& filter) {
  json args = {{"from", kStart - 60}, {"to", kStart + 60}};
  args.update(filter);
  std::vector<int64_t> out;
  for (const json& row : h.call("list_session_history", args)) out.push_back(row["id"].get<int64_t>());
  return out;
}

// Opened on station 1, moved to station 2 after the clock went back an hour and back to station 1,
// so that its segment on station 2 starts before the bill itself and the bill holds station 1; the
// bill is found by either station.
TEST(StoredReads, StationHistoryFindsABillWhoseClockWasSetBack) {
  ScopedClock clock{kStart};
  CommandHarness h;
  const int64_t bill = h.call("start_session", {{"input", {{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}}}});
  clock.set(kStart - 3600);
  h.call("transfer_session", {{"sessionId", bill}, {"stationId", 2}, {"modeId", 1}});
  clock.set(kStart - 3300);
  h.call("transfer_session", {{"sessionId", bill}, {"stationId", 1}, {"modeId", 1}});
  clock.set(kStart - 3000);
  h.call("cancel_session", {{"sessionId", bill}});
  ASSERT_EQ(
      h.scalar("SELECT COUNT(*) FROM session_segments WHERE station_id = 2 AND started_at < " + std::to_string(kStart)),
      1);
  // Another station's bill of the same period stays out of both.
  clock.set(kStart);
  const int64_t other = h.call("start_session", {{"input", {{"stationId", 3}, {"modeId", 5}, {"limitKind", "open"}}}});
  h.call("cancel_session", {{"sessionId", other}});

  struct Case {
    json filter;
    std::vector<int64_t> ids;
  };
  const std::vector<Case> cases = {
      {{{"stationId", 1}}, {bill}}, {{{"stationId", 2}}, {bill}},    {{{"stationId", 3}}, {other}},
      {{{"stationId", 4}}, {}},     {json::object(), {other, bill}},
  };
  for (const Case& c : cases) EXPECT_EQ(history_ids(h, c.filter), c.ids) << c.filter.dump();
}

// A ledger amount that is not an integer fails the list instead of showing a wrong figure (a text
// read as 0, a fraction cut to its whole part).
TEST(StoredReads, ADamagedWalletAmountIsRefusedNotListedAsZero) {
  const std::vector<std::string> damaged = {"1.5", "'ده'", "x'00'", "1e30"};
  for (const std::string& value : damaged) {
    SCOPED_TRACE(value);
    CommandHarness h;
    const int64_t customer = h.call("save_customer", {{"input", {{"firstName", "سارا"}}}});
    h.call("charge_wallet",
           {{"customerId", customer}, {"amount", 500}, {"giftAmount", 0}, {"method", "cash"}, {"note", ""}});
    ASSERT_EQ(h.call("list_wallet_transactions", {{"customerId", customer}})[0]["amount"], 500);
    auto conn = h.connect();
    ASSERT_TRUE(conn.exec("UPDATE wallet_transactions SET amount = " + value).ok());
    EXPECT_EQ(h.call_error("list_wallet_transactions", {{"customerId", customer}}),
              "خواندن گردش کیف پول ناموفق بود: ستون 2 عدد صحیح نیست");
  }
}

}  // namespace
}  // namespace tallyhub::testing
