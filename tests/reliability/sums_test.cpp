// Sums of bounded figures stay within the bound restore enforces: every stored total, line
// amount, stock level, balance and debt, so the largest venue the commands accept is backed up and
// restored; and no list, board or report fails on a sum, however many rows it adds up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "billing/bill.hpp"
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
  int64_t bill = 0;    // open on station 1 for the debtor
  int64_t rental = 0;  // a day at the bound, lent to the creditor
};

Venue largest_venue(CommandHarness& h) {
  Venue v;
  v.product =
      h.call("save_product",
             {{"input", {{"name", "کالای گران"}, {"costPrice", 1}, {"salePrice", kMaxAmount}, {"stock", kMaxAmount}}}});
  v.service = h.call("save_service", {{"input", {{"name", "خدمت گران"}, {"price", kMaxAmount}}}});
  const int64_t type =
      h.call("save_station_type", {{"input",
                                    {{"name", "گران"},
                                     {"icon", "monitor"},
                                     {"specialEnabled", false},
                                     {"specialStartMinute", 0},
                                     {"specialEndMinute", 0},
                                     {"modes", json::array({{{"name", "ساعتی"},
                                                             {"hourlyPrice", kMaxHourlyPrice},
                                                             {"specialHourlyPrice", kMaxHourlyPrice}}})}}}});
  for (const json& t : h.call("list_station_types"))
    if (t["id"] == type) v.dear_mode = t["modes"][0]["id"];
  v.dear_station = h.call("save_station", {{"input", {{"number", 1}, {"name", "گران ۱"}, {"stationTypeId", type}}}});
  v.debtor = h.call("save_customer", {{"input", {{"firstName", "بدهکار"}}}});
  v.creditor = h.call("save_customer", {{"input", {{"firstName", "بستانکار"}}}});
  // The largest bill: one unit at the bound, paid whole.
  h.call("counter_sale",
         {{"input", {{"items", items(v.product, "product", 1)}, {"settle", settle(cash(kMaxAmount), false)}}}});
  // The largest debt, left by a bill of the bound.
  h.call("counter_sale", {{"input",
                           {{"customerId", v.debtor},
                            {"items", items(v.service, "service", 1)},
                            {"settle", settle(json::array(), true)}}}});
  h.call("charge_wallet",
         {{"customerId", v.creditor}, {"amount", kMaxAmount}, {"giftAmount", 0}, {"method", "cash"}, {"note", ""}});
  h.call("restock_product", {{"productId", v.product}, {"quantity", 1}, {"unitCost", 0}, {"note", ""}});
  v.rental =
      h.call("start_rental",
             {{"input", {{"stationId", 3}, {"customerId", v.creditor}, {"days", 1}, {"dailyPrice", kMaxDailyPrice}}}});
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
  const int64_t dear = h.call(
      "start_session", {{"input", {{"stationId", v.dear_station}, {"modeId", v.dear_mode}, {"limitKind", "open"}}}});
  // Priced as no tariff may be any more, as one kept from before tariffs had their bound is.
  ASSERT_TRUE(h.connect()
                  .exec("UPDATE session_segments SET hourly_price = " + std::to_string(kMaxAmount) +
                        " WHERE session_id = " + std::to_string(dear))
                  .ok());
  clock.set(kNow + 2 * 3600);  // two hours at the amount bound per hour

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
      {"a sale of two units at the bound",
       "counter_sale",
       {{"input", {{"items", items(v.product, "product", 2)}, {"settle", settle(cash(1), false)}}}},
       line},
      {"a sale of two lines at the bound",
       "counter_sale",
       {{"input", {{"items", items(v.product, "product", 1, 2)}, {"settle", settle(cash(1), false)}}}},
       products},
      {"two goods at the bound on a bill",
       "add_session_items",
       {{"sessionId", v.bill}, {"items", items(v.product, "product", 1, 2)}},
       products},
      {"a second service at the bound on a bill",
       "add_session_items",
       {{"sessionId", v.bill}, {"items", items(v.service, "service", 1)}},
       services},
      {"a payment past a paid bill at the bound",
       "add_session_payment",
       {{"sessionId", v.bill}, {"payment", {{"method", "card"}, {"amount", 1}}}},
       paid},
      {"a wallet payment below the largest debt",
       "add_session_payment",
       {{"sessionId", v.bill}, {"payment", {{"method", "wallet"}, {"amount", 1}}}},
       debt},
      {"a debt below the largest one",
       "counter_sale",
       {{"input",
         {{"customerId", v.debtor},
          {"items", items(v.service, "service", 1)},
          {"settle", settle(json::array(), true)}}}},
       debt},
      {"a gift above the largest credit",
       "charge_wallet",
       {{"customerId", v.creditor}, {"amount", 0}, {"giftAmount", 1}, {"method", ""}, {"note", ""}},
       credit},
      {"a purchase above the largest stock",
       "restock_product",
       {{"productId", v.product}, {"quantity", 1}, {"unitCost", 0}, {"note", ""}},
       stock},
      {"a count whose change passes the bound",
       "adjust_product_stock",
       {{"productId", v.product}, {"stock", -kMaxAmount}, {"note", ""}},
       stock},
      {"a rental at a daily price past its bound",
       "start_rental",
       {{"input", {{"stationId", 2}, {"customerId", v.creditor}, {"days", 2}, {"dailyPrice", kMaxDailyPrice + 1}}}},
       "قیمت کرایه روزانه نمی\u200cتواند بیشتر از 100,000,000 تومان باشد"},
      {"two hours of play at the bound per hour",
       "settle_session",
       {{"sessionId", dear}, {"input", settle(cash(1), true)}},
       billing::play_too_large(dear)},
      {"a sale of goods and a service each at the bound",
       "counter_sale",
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

  // What was taken is a file the program can bring back, and brings back whole, the rental at
  // the highest daily price still open. The bill priced past the tariffs' bound passes the amount
  // bound as it runs on, so no file holding it open restores.
  h.call("cancel_session", {{"sessionId", dear}});
  const std::string kept = figures(h);
  const std::string backup = h.call("run_backup_now")["destination"];
  h.call("charge_wallet",
         {{"customerId", v.debtor}, {"amount", 1}, {"giftAmount", 0}, {"method", "cash"}, {"note", ""}});
  h.call("restore_backup", {{"source", backup}});
  EXPECT_EQ(figures(h), kept);
  EXPECT_EQ(h.scalar("SELECT MAX(total_amount) FROM sessions"), kMaxAmount);
  EXPECT_EQ(h.scalar("SELECT SUM(amount) FROM wallet_transactions WHERE customer_id = " + std::to_string(v.debtor)),
            -kMaxAmount);
}

// `copies` more bills like the settled bill `bill`, each with its items and payments, as the
// commands would have written them one by one (each within every bound) over a venue's years.
void copy_settled_bill(CommandHarness& h, int64_t bill, int copies) {
  auto conn = h.connect();
  auto columns = [&](const std::string& table) {
    std::string out;
    auto st =
        conn.prepare("SELECT group_concat(name, ', ') FROM pragma_table_info('" + table + "') WHERE name <> 'id'");
    EXPECT_TRUE(st && st->step().ok());
    return st->text(0);
  };
  const std::string sessions = columns("sessions");
  const std::string items = columns("session_items");
  const std::string payments = columns("payments");
  const std::string id = std::to_string(bill);
  const std::string copied = "(SELECT id FROM sessions WHERE id > " + id + " AND note = 'copy')";
  // Each copy's items and payments follow it by its note, set on the copies only.
  ASSERT_TRUE(conn.exec("BEGIN;"
                        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < " +
                        std::to_string(copies) + ") INSERT INTO sessions (" + sessions + ") SELECT " + sessions +
                        " FROM sessions, n WHERE sessions.id = " + id +
                        ";"
                        "UPDATE sessions SET note = 'copy' WHERE id > (SELECT MAX(id) FROM sessions) - " +
                        std::to_string(copies) +
                        ";"
                        "INSERT INTO session_items (" +
                        items + ") SELECT " + std::string(items).replace(0, std::string("session_id").size(), "c.id") +
                        " FROM session_items AS i, " + copied + " AS c WHERE i.session_id = " + id +
                        ";"
                        "INSERT INTO payments (" +
                        payments + ") SELECT " +
                        std::string(payments).replace(0, std::string("session_id").size(), "c.id") +
                        " FROM payments AS i, " + copied + " AS c WHERE i.session_id = " + id +
                        ";"
                        "COMMIT;")
                  .ok());
}

// Past 2^64 the figures are exact in the reply's text (a JSON reader may hold them only nearly).
bool holds(const std::string& reply, const std::string& key, const std::string& digits) {
  return reply.find("\"" + key + "\":" + digits + ",") != std::string::npos ||
         reply.find("\"" + key + "\":" + digits + "}") != std::string::npos;
}

TEST(Sums, EveryListBoardAndReportAnswersAndAddsUpExactlyPastSixtyFourBits) {
  ScopedClock clock{kNow};
  CommandHarness h;
  const Venue v = largest_venue(h);
  // The largest sale, 20 000 times more: 20 001 × 10^15 is past 2^64.
  const int64_t sale = h.scalar("SELECT MIN(id) FROM sessions WHERE status = 'settled'");
  ASSERT_EQ(h.scalar("SELECT total_amount FROM sessions WHERE id = " + std::to_string(sale)), kMaxAmount);
  copy_settled_bill(h, sale, 20'000);

  const std::string period = R"({"from":)" + std::to_string(kNow - 3600) + R"(,"to":)" + std::to_string(kNow + 1) + "}";
  struct Read {
    std::string command;
    std::string args;
    std::vector<std::pair<std::string, std::string>> figures;  // key, exact digits
  };
  const std::vector<Read> reads = {
      // The day's takings: the 20 001 sales and the debtor's bill.
      {"get_board", R"({"dayStart":)" + std::to_string(kNow - 3600) + "}", {{"todayTotal", "20002000000000000000"}}},
      {"list_products", "{}", {{"soldQuantity", "20001"}, {"profit", "20000999999999979999"}}},
      {"list_customers", "{}", {{"balance", "-1000000000000000"}, {"balance", "1000000000000000"}}},
      {"get_report_details",
       period,
       {{"revenue", "20001000000000000000"},
        {"cost", "20001"},
        {"walkInAmount", "20001000000000000000"},
        {"memberAmount", "1000000000000000"},
        {"walletCredit", "1000000000000000"}}},
      {"get_finance_rows", period, {}},
      {"list_session_history", period, {}},
      {"get_station_usage", period, {}},
      {"get_session", R"({"sessionId":)" + std::to_string(v.bill) + "}", {{"paidAmount", "1000000000000000"}}},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.command);
    const commands::Response reply = h.raw(r.command, r.args);
    EXPECT_TRUE(reply.ok) << reply.text;
    if (!reply.ok) continue;
    for (const auto& [key, digits] : r.figures) EXPECT_TRUE(holds(reply.text, key, digits)) << key << " " << digits;
  }
  // The page sends a listed product back on an edit, its figures as nearly as a number holds them.
  for (json p : h.call("list_products")) {
    if (p["id"] != v.product) continue;
    EXPECT_TRUE(p["profit"].is_number_float());
    p["name"] = "کالای گران‌تر";
    EXPECT_EQ(h.call("save_product", {{"input", p}}), v.product);
  }
}

}  // namespace
}  // namespace tallyhub::testing
