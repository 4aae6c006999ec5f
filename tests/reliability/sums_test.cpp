// Sums of bounded figures stay within the bound restore enforces: every stored total, line
// amount, stock level, balance and debt, so the largest venue the commands accept is backed up and
// restored; and no list, board or report fails on a sum, however many rows it adds up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/bounds.hpp"
#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

namespace fs = std::filesystem;
using commands::json;

constexpr int64_t kNow = 1'700'000'000;

json settle(const json& payments, bool leave_debt) {
  return {{"payments", payments}, {"discountAmount", 0}, {"applyRounding", false}, {"leaveDebt", leave_debt}};
}

json cash(int64_t amount) { return json::array({{{"method", "cash"}, {"amount", amount}}}); }

json items(int64_t ref, const std::string& kind, int64_t quantity, int times = 1) {
  json out = json::array();
  for (int i = 0; i < times; ++i) out.push_back({{"kind", kind}, {"refId", ref}, {"quantity", quantity}});
  return out;
}

// Every figure a command here may write, as one text: a refusal must leave it as it was.
std::string figures(CommandHarness& h) {
  auto conn = h.connect();
  auto st = conn.prepare(
      "SELECT (SELECT COUNT(*) || ':' || group_concat(status || total_amount, ',') FROM sessions) || '|' || "
      "(SELECT COUNT(*) FROM session_items) || '|' || (SELECT COUNT(*) FROM payments) || '|' || "
      "(SELECT group_concat(stock, ',') FROM products) || '|' || (SELECT COUNT(*) FROM stock_movements) || '|' || "
      "(SELECT COUNT(*) || ':' || COALESCE(group_concat(amount, ','), '') FROM wallet_transactions)");
  EXPECT_TRUE(st && st->step().ok());
  return st->text(0);
}

// A venue holding the largest figures the commands take: a product and a service priced at the
// bound (the product with as many units in stock), a station type charging the bound per hour,
// and customers for a debt and a credit of the bound.
struct Venue {
  int64_t product = 0;
  int64_t service = 0;
  int64_t dear_station = 0;
  int64_t dear_mode = 0;
  int64_t debtor = 0;
  int64_t creditor = 0;
  int64_t bill = 0;  // open on station 1 for the debtor
};

Venue largest_venue(CommandHarness& h) {
  Venue v;
  v.product = h.call("save_product", {{"input",
                                       {{"name", "کالای گران"},
                                        {"costPrice", kMaxAmount},
                                        {"salePrice", kMaxAmount},
                                        {"stock", kMaxAmount}}}});
  v.service = h.call("save_service", {{"input", {{"name", "خدمت گران"}, {"price", kMaxAmount}}}});
  const int64_t type = h.call("save_station_type", {{"input",
                                                     {{"name", "گران"},
                                                      {"icon", "monitor"},
                                                      {"specialEnabled", false},
                                                      {"specialStartMinute", 0},
                                                      {"specialEndMinute", 0},
                                                      {"modes", json::array({{{"name", "ساعتی"},
                                                                              {"hourlyPrice", kMaxAmount},
                                                                              {"specialHourlyPrice", kMaxAmount}}})}}}});
  for (const json& t : h.call("list_station_types"))
    if (t["id"] == type) v.dear_mode = t["modes"][0]["id"];
  v.dear_station = h.call("save_station", {{"input", {{"number", 1}, {"name", "گران ۱"}, {"stationTypeId", type}}}});
  v.debtor = h.call("save_customer", {{"input", {{"firstName", "بدهکار"}}}});
  v.creditor = h.call("save_customer", {{"input", {{"firstName", "بستانکار"}}}});
  // The largest bill: one unit at the bound, paid whole.
  h.call("counter_sale", {{"input", {{"items", items(v.product, "product", 1)}, {"settle", settle(cash(kMaxAmount), false)}}}});
  // The largest debt, left by a bill of the bound.
  h.call("counter_sale", {{"input",
                           {{"customerId", v.debtor},
                            {"items", items(v.service, "service", 1)},
                            {"settle", settle(json::array(), true)}}}});
  h.call("charge_wallet",
         {{"customerId", v.creditor}, {"amount", kMaxAmount}, {"giftAmount", 0}, {"method", "cash"}, {"note", ""}});
  h.call("restock_product", {{"productId", v.product}, {"quantity", 1}, {"unitCost", 0}, {"note", ""}});
  h.call("start_rental",
         {{"input", {{"stationId", 3}, {"customerId", v.creditor}, {"days", 1}, {"dailyPrice", kMaxAmount}}}});
  v.bill = h.call("start_session",
                  {{"input", {{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}, {"customerId", v.debtor}}}});
  h.call("add_session_items", {{"sessionId", v.bill}, {"items", items(v.service, "service", 1)}});
  h.call("add_session_payment", {{"sessionId", v.bill}, {"payment", {{"method", "cash"}, {"amount", kMaxAmount}}}});
  return v;
}

TEST(Sums, EveryWriteThatWouldPassTheBoundIsRefusedAndTheLargestVenueRestores) {
  ScopedClock clock{kNow};
  CommandHarness h;
  h.call("set_backup_destination", {{"destination", (h.dir().path() / "dest").string()}});
  const Venue v = largest_venue(h);
  const int64_t dear = h.call("start_session", {{"input", {{"stationId", v.dear_station}, {"modeId", v.dear_mode},
                                                           {"limitKind", "open"}}}});
  clock.set(kNow + 2 * 3600);  // two hours at the bound per hour

  const std::string line = "مبلغ «کالای گران» در صورت\u200cحساب از حد مجاز بیشتر می\u200cشود";
  const std::string products = "جمع کالاهای صورت\u200cحساب از حد مجاز بیشتر می\u200cشود";
  const std::string services = "جمع خدمات صورت\u200cحساب از حد مجاز بیشتر می\u200cشود";
  const std::string paid = "جمع پرداخت\u200cهای صورت\u200cحساب از حد مجاز بیشتر می\u200cشود";
  const std::string stock = "موجودی کالا از حد مجاز بیرون می\u200cرود";
  const std::string credit = "موجودی کیف پول از حد مجاز بیشتر می\u200cشود";
  const std::string debt = "بدهی مشتری از حد مجاز بیشتر می\u200cشود";
  struct Case {
    std::string what;
    std::string command;
    json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a sale of two units at the bound", "counter_sale",
       {{"input", {{"items", items(v.product, "product", 2)}, {"settle", settle(cash(1), false)}}}}, line},
      {"a sale of two lines at the bound", "counter_sale",
       {{"input", {{"items", items(v.product, "product", 1, 2)}, {"settle", settle(cash(1), false)}}}}, products},
      {"two goods at the bound on a bill", "add_session_items",
       {{"sessionId", v.bill}, {"items", items(v.product, "product", 1, 2)}}, products},
      {"a second service at the bound on a bill", "add_session_items",
       {{"sessionId", v.bill}, {"items", items(v.service, "service", 1)}}, services},
      {"a payment past a paid bill at the bound", "add_session_payment",
       {{"sessionId", v.bill}, {"payment", {{"method", "card"}, {"amount", 1}}}}, paid},
      {"a wallet payment below the largest debt", "add_session_payment",
       {{"sessionId", v.bill}, {"payment", {{"method", "wallet"}, {"amount", 1}}}}, debt},
      {"a debt below the largest one", "counter_sale",
       {{"input",
         {{"customerId", v.debtor}, {"items", items(v.service, "service", 1)}, {"settle", settle(json::array(), true)}}}},
       debt},
      {"a gift above the largest credit", "charge_wallet",
       {{"customerId", v.creditor}, {"amount", 0}, {"giftAmount", 1}, {"method", ""}, {"note", ""}}, credit},
      {"a purchase above the largest stock", "restock_product",
       {{"productId", v.product}, {"quantity", 1}, {"unitCost", 0}, {"note", ""}}, stock},
      {"a count whose change passes the bound", "adjust_product_stock",
       {{"productId", v.product}, {"stock", -kMaxAmount}, {"note", ""}}, stock},
      {"a rental of two days at the bound", "start_rental",
       {{"input", {{"stationId", 2}, {"customerId", v.creditor}, {"days", 2}, {"dailyPrice", kMaxAmount}}}},
       "مبلغ کرایه از حد مجاز بیشتر می\u200cشود"},
      {"two hours of play at the bound per hour", "settle_session",
       {{"sessionId", dear}, {"input", settle(cash(1), true)}}, "مبلغ بازی از حد مجاز بیشتر است"},
      {"a sale of goods and a service each at the bound", "counter_sale",
       {{"input",
         {{"items", json::array({{{"kind", "product"}, {"refId", v.product}, {"quantity", 1}},
                                 {{"kind", "service"}, {"refId", v.service}, {"quantity", 1}}})},
          {"settle", settle(cash(1), false)}}}},
       "مبلغ صورت\u200cحساب از حد مجاز بیشتر است"},
  };
  const std::string before = figures(h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(h.call_error(c.command, c.args), c.error);
    EXPECT_EQ(figures(h), before);
  }

  // What was taken is a file the program can bring back, and brings back whole.
  const std::string backup = h.call("run_backup_now")["destination"];
  h.call("cancel_session", {{"sessionId", dear}});
  h.call("restore_backup", {{"source", backup}});
  EXPECT_EQ(figures(h), before);
  EXPECT_EQ(h.scalar("SELECT MAX(total_amount) FROM sessions"), kMaxAmount);
  EXPECT_EQ(h.scalar("SELECT SUM(amount) FROM wallet_transactions WHERE customer_id = " + std::to_string(v.debtor)),
            -kMaxAmount);
}

}  // namespace
}  // namespace tallyhub::testing
