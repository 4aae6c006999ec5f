// Unknown ids are refused in Persian before anything is written; no English of the database or of
// the argument reader reaches the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

// Whether a reply is free of English words: the command name, argument keys, file paths and
// figures may be Latin, nothing else.
bool has_english_word(const std::string& text, const std::vector<std::string>& allowed) {
  // Letters and underscores gather here until some other byte ends the word. The bytes of a
  // Persian letter in UTF-8 lie outside both letter ranges, so they end a word as a blank does.
  // The underscore counts as a letter so that `save_customer` stays one word and can match the
  // allowed list.
  std::string word;
  // Judges the gathered word and empties it for the next one. A single letter passes, and the
  // match with the allowed words is exact, including case: `JSON` passes where `json` would not.
  auto check = [&] {
    bool bad = word.size() > 1;
    for (const std::string& a : allowed)
      if (word == a) bad = false;
    word.clear();
    return bad;
  };
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
      word += c;
    } else if (!word.empty() && check()) {
      return true;
    }
  }
  // The loop judges a word only when another byte follows it, so a word at the very end of the
  // text is judged here.
  return !word.empty() && check();
}

TEST(References, UnknownIdsAreRefusedBeforeAnythingIsWritten) {
  ScopedClock clock{1700000000};
  CommandHarness h;
  // The bill that the second case tries to give to an unknown customer. It has no customer yet,
  // which the last count in the snapshot relies on.
  const int64_t bill = h.call("start_session", {{"input", {{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}}}});
  const json settle = {
      {"discountAmount", 0}, {"payments", json::array()}, {"applyRounding", false}, {"leaveDebt", true}};
  // The category is the one unknown id in these arguments, so the refusal must come from it.
  const json product = {{"code", 0},      {"name", "x"}, {"categoryId", 999}, {"costPrice", 1},
                        {"salePrice", 2}, {"stock", 0},  {"note", ""}};

  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"start_session",
       {{"input", {{"stationId", 2}, {"modeId", 1}, {"limitKind", "open"}, {"customerId", 999}}}},
       "مشتری پیدا نشد"},
      {"update_session_details",
       {{"sessionId", bill}, {"customerId", 999}, {"note", "x"}, {"limitKind", "open"}},
       "مشتری پیدا نشد"},
      {"counter_sale",
       {{"input",
         {{"customerId", 999},
          {"items", json::array({{{"kind", "product"}, {"refId", 1}, {"quantity", 1}}})},
          {"settle", settle}}}},
       "مشتری پیدا نشد"},
      {"save_product", {{"input", product}}, "دسته\u200cبندی کالا پیدا نشد"},
  };
  // The first three counts show an added row. The fourth shows a customer set on the open bill,
  // which changes no row count.
  const std::string counts =
      "SELECT (SELECT COUNT(*) FROM sessions) || ',' || (SELECT COUNT(*) FROM products) || ',' || "
      "(SELECT COUNT(*) FROM session_items) || ',' || (SELECT COUNT(*) FROM sessions WHERE customer_id IS NOT NULL)";
  auto snapshot = [&] {
    auto conn = h.connect();
    auto st = conn.prepare(counts);
    EXPECT_TRUE(st && st->step().ok());
    return st->text(0);
  };
  const std::string before = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(h.call_error(c.command, c.args), c.error);
    EXPECT_EQ(snapshot(), before);
  }
  // The command refused above now gets a customer that exists and stores it, so the earlier
  // refusal was due to the id and the bill is still usable.
  const int64_t customer = h.call("save_customer", {{"input", {{"firstName", "Sara"}}}});
  h.call("update_session_details",
         {{"sessionId", bill}, {"customerId", customer}, {"note", ""}, {"limitKind", "open"}});
  EXPECT_EQ(h.scalar("SELECT customer_id FROM sessions WHERE id = " + std::to_string(bill)), customer);
}

// Malformed arguments of several kinds are sent and each reply is searched for English words. The
// sentence itself is not compared, so its wording may change freely as long as it stays Persian.
TEST(References, ArgumentErrorsAndOverflowsSpeakPersian) {
  ScopedClock clock{1700000000};
  CommandHarness h;
  const int64_t customer = h.call("save_customer", {{"input", {{"firstName", "Sara"}}}});
  // An amount beyond the bound is refused by the argument reader, in Persian.
  const json charge = {
      {"customerId", customer}, {"amount", INT64_MAX}, {"giftAmount", 0}, {"method", "cash"}, {"note", ""}};
  struct Case {
    std::string command;
    json args;
  };
  // The cases cover an amount too large, a number where text belongs, text or a list where an
  // object belongs, a fraction as a price, and list entries that lack their fields.
  const std::vector<Case> cases = {
      {"charge_wallet", charge},
      {"save_customer", {{"input", {{"firstName", 5}}}}},
      {"save_customer", {{"input", "x"}}},
      {"save_product", {{"input", {{"name", "x"}, {"salePrice", 1.5}}}}},
      {"start_session", {{"input", json::array({1, 2, 3, 4, 5, 6, 7})}}},
      {"add_session_items", {{"sessionId", 1}, {"items", json::array({{{"kind", "product"}}})}}},
      {"settle_session", {{"sessionId", 1}, {"input", {{"payments", json::array({{{"method", 1}}})}}}}},
      {"save_station_type", {{"input", {{"name", "x"}, {"modes", json::array({json::object()})}}}}},
      {"set_game_settings", {{"settings", {{"alarmVolume", "loud"}}}}},
  };
  for (const Case& c : cases) {
    const std::string error = h.call_error(c.command, c.args);
    // The command's own name and a few argument keys may appear in a reply, since they tell the
    // user where the mistake is.
    EXPECT_FALSE(has_english_word(error, {c.command, "input", "items", "settings", "amount", "true", "false", "JSON"}))
        << error;
  }
  // The refused charge of INT64_MAX must not have left any money in the wallet.
  EXPECT_EQ(h.call("list_customers")[0]["balance"], 0);
}

}  // namespace
}  // namespace tallyhub::testing
