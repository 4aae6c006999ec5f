// The streaming reply writer prints exactly what the JSON library prints for the same value, so
// the page reads the same bytes whichever way a reply was made.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands/json.hpp"
#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

using db::dump_compact;
using db::json_text;
using db::ojson;

// Each text is printed twice, once by the streaming writer and once by building a library value
// and dumping that, and the two must match byte for byte.
TEST(JsonWriter, TextsAndNumbersAsTheLibraryPrintsThem) {
  std::string every_control;
  for (int c = 0; c < 0x20; ++c) every_control += static_cast<char>(c);
  // The text with a zero byte is given its length, 4 + 1 + 4 = 9, because building it from a bare
  // literal would stop at the zero.
  const std::vector<std::string> texts = {
      "",
      "plain",
      "نیم\u200cفاصله و ۱۲۳",
      "\"quoted\" back\\slash /slash",
      every_control,
      "\x7f del stays",
      "🎮 four bytes",
      "</script>",
      std::string("zero\0byte", 9),
      // Broken UTF-8: a lone tail, a cut sequence, overlong forms, a surrogate, past U+10FFFF,
      // bytes that never start a sequence, and a broken byte after an escape.
      "\x80",
      "a\xD8",
      "\xC0\xAF",
      "\xE0\x80\xAF",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\xFF\xFE",
      "tab\there \"then\" \xE2\x82",
  };
  for (const std::string& t : texts) EXPECT_EQ(json_text(t), dump_compact(ojson(t))) << ojson(t).dump();

  // The smallest int64 has no positive counterpart, so a writer that negated it before printing
  // the digits would overflow.
  for (const int64_t n : {int64_t{0}, int64_t{-1}, int64_t{1'000'000}, std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max()})
    EXPECT_EQ(json_text(n), dump_compact(ojson(n)));
  // This value does not fit in int64; printed as signed it would read -1.
  EXPECT_EQ(json_text(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(json_text(true) + json_text(false), "truefalse");
  EXPECT_EQ(json_text(std::optional<int64_t>{}), "null");

  // Random bytes leaning to UTF-8's lead and tail bytes, so near-misses of every rule appear.
  std::mt19937 random(20261216);
  // The bytes sit at the edges of UTF-8's rules. C0, F5 and FF never occur in valid text, while C2
  // and DF are the first and last two-byte leads. E0, ED, F0 and F4 narrow the byte after them to
  // start at A0, end at 9F, start at 90 and end at 8F.
  const std::vector<int> pool = {'a',  '"',  '\\', '\n', 0x01, 0x7f, 0x80, 0xBF, 0xC2, 0xDF, 0xE0,
                                 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xA0, 0x90, 0x8F, 0x9F, 0xC0, 0xFF};
  for (int i = 0; i < 5000; ++i) {
    std::string t;
    // Lengths run from 0 to 8, enough for the empty text, cut sequences and two four-byte
    // characters in a row.
    const int length = static_cast<int>(random() % 9);
    for (int k = 0; k < length; ++k) t += static_cast<char>(pool[random() % pool.size()]);
    ASSERT_EQ(json_text(t), dump_compact(ojson(t))) << ojson(t).dump();
  }
}

struct Inner {
  int64_t id = 0;
  std::optional<std::string> name;
};
// Lists the fields once for whatever receives them, so the streaming writer and the library
// conversion cannot disagree on names or order. It stays in the record's own namespace, where the
// db templates find it through the argument's type.
template <class Out>
void describe(Out& out, const Inner& v) {
  out("id", v.id);
  out("name", v.name);
}
// Puts the nested shapes together: a list of records, a record that may be absent, an empty list
// and a flag.
struct Outer {
  std::vector<Inner> inners;
  std::optional<Inner> maybe;
  std::vector<int64_t> empty;
  bool flag = false;
};
// The order of these calls is the order of the keys in the reply; they are not sorted, so "inners"
// comes before "empty".
template <class Out>
void describe(Out& out, const Outer& v) {
  out("inners", v.inners);
  out("maybe", v.maybe);
  out("empty", v.empty);
  out("flag", v.flag);
}
using db::to_json;

TEST(JsonWriter, RecordsNestInTheOrderTheyList) {
  const Outer outer{{{1, "یک"}, {2, std::nullopt}}, Inner{3, "x"}, {}, true};
  const std::string expected =
      R"({"inners":[{"id":1,"name":"یک"},{"id":2,"name":null}],"maybe":{"id":3,"name":"x"},"empty":[],"flag":true})";
  // Comparing with a written-out text as well catches a change that moves both printers in the
  // same way.
  EXPECT_EQ(json_text(outer), expected);
  EXPECT_EQ(dump_compact(ojson(outer)), expected);
  EXPECT_EQ(json_text(std::vector<Outer>{}), "[]");
  // Default records cover an absent inner record, printed as null, and the comma between two list
  // items.
  EXPECT_EQ(json_text(std::vector<Outer>{Outer{}, Outer{}}), dump_compact(ojson(std::vector<Outer>{Outer{}, Outer{}})));
}

// Every reply the page reads in bulk, over records holding awkward texts, is the library's own
// form of itself: parsed and printed again, not one byte moves.
TEST(JsonWriter, CommandRepliesAreTheLibrarysOwnText) {
  CommandHarness h;
  const std::string awkward = "نام\u200cها \"q\" \\ \n\t\x1f 🎮";
  const ojson text = ojson(awkward);
  {
    auto conn = h.connect();
    // Bare quoting works only while the text holds no apostrophe, which would end the SQL literal
    // early.
    const std::string quoted = "'" + awkward + "'";
    ASSERT_TRUE(conn.exec("INSERT INTO customers (code, first_name, last_name, note, created_at) VALUES (7, " + quoted +
                          ", " + quoted + ", " + quoted +
                          ", 0);"
                          "INSERT INTO products (code, name, sale_price, stock, note, created_at) VALUES (70, " +
                          quoted + ", 5000, 10, " + quoted +
                          ", 0);"
                          "UPDATE stations SET name = " +
                          quoted + " WHERE id = 1;")
                    .ok());
  }
  // The database assigns the ids, so they are looked up by the codes just inserted.
  const int64_t customer = h.scalar("SELECT id FROM customers WHERE code = 7");
  const int64_t product = h.scalar("SELECT id FROM products WHERE code = 70");
  // The tariff is picked from station 1's own type, so the session pairs a station with a mode
  // that belongs to it.
  const int64_t mode = h.scalar(
      "SELECT id FROM tariff_modes WHERE station_type_id = (SELECT station_type_id FROM stations WHERE id = 1) ORDER BY id LIMIT 1");
  const int64_t station = h.scalar("SELECT id FROM stations WHERE id = 1");
  const auto started = h.call(
      "start_session",
      {{"input",
        {{"stationId", station}, {"modeId", mode}, {"customerId", customer}, {"limitKind", "open"}, {"note", "x"}}}});
  const int64_t session = started.get<int64_t>();
  // Selling the product in the session carries its awkward name beyond the product list.
  h.call("add_session_items",
         {{"sessionId", session}, {"items", {{{"kind", "product"}, {"refId", product}, {"quantity", 2}}}}});
  h.call("save_expense",
         {{"input", {{"title", "x"}, {"category", "x"}, {"amount", 1000}, {"spentAt", 100}, {"note", "x"}}}});
  {
    // The commands refuse control characters now; a file written before (or restored) may hold them.
    auto conn = h.connect();
    const std::string quoted = "'" + awkward + "'";
    ASSERT_TRUE(conn.exec("UPDATE sessions SET note = " + quoted + "; UPDATE expenses SET title = " + quoted +
                          ", category = " + quoted + ", note = " + quoted + ";")
                    .ok());
  }

  // The period reaches from 1970 far into the future, so it takes in both the expense at second
  // 100 and the session started at the current time. Its end is also beyond what a signed 32-bit
  // number holds.
  const commands::json period = {{"from", 0}, {"to", 4'000'000'000}};
  struct Case {
    const char* command;
    commands::json args;
  };
  const std::vector<Case> cases = {
      {"get_board", {{"dayStart", 0}}},
      {"get_session", {{"sessionId", session}}},
      {"quote_settlement", {{"sessionId", session}}},
      {"get_finance_rows", period},
      {"get_report_details", period},
      {"get_station_usage", period},
      {"list_session_history", period},
      {"list_customers", commands::json::object()},
      {"list_products", commands::json::object()},
      {"list_stations", commands::json::object()},
      {"list_station_types", commands::json::object()},
      {"list_expenses", period},
      {"list_wallet_transactions", {{"customerId", customer}}},
  };
  for (const Case& c : cases) {
    const commands::Response r = h.raw(c.command, c.args.dump());
    ASSERT_TRUE(r.ok) << c.command << ": " << r.text;
    // The parsed value keeps the keys in the order it read them, so any difference must come from
    // spacing, escapes or number forms.
    EXPECT_EQ(dump_compact(ojson::parse(r.text)), r.text) << c.command;
  }
  // The round trip alone would also pass for replies without the awkward text, so these searches
  // confirm that its escaped form really reaches the board and the customer list.
  EXPECT_NE(h.raw("get_board", R"({"dayStart":0})").text.find(text.dump()), std::string::npos);
  EXPECT_NE(h.raw("list_customers", "{}").text.find(text.dump()), std::string::npos);
}

}  // namespace
}  // namespace tallyhub::testing
