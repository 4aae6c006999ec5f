// Loyalty levels: the list is replaced as a whole, refused as a whole, and looked up by hours.
#include "commands/customer_levels.hpp"

#include <gtest/gtest.h>

#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

json level(const std::string& name, int64_t hours, int64_t percent) {
  return {{"name", name}, {"minHours", hours}, {"discountPercent", percent}};
}

TEST(CustomerLevels, StarterLevelsAreListedByHours) {
  CommandHarness h;
  const json levels = h.call("list_customer_levels");
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels[1], (json{{"id", 2}, {"name", "نقره‌ای"}, {"minHours", 50}, {"discountPercent", 5}}));
  auto raw = h.raw("list_customer_levels", "{}");
  EXPECT_EQ(raw.text.find(R"([{"id":1,"name":"برنزی","minHours":20,"discountPercent":3})"), 0u);
}

TEST(CustomerLevels, SaveReplacesTheWholeList) {
  CommandHarness h;
  // Ids sent are ignored; rows get fresh ids in array order; listing sorts by hours, then id.
  const json saved = h.call(
      "save_customer_levels",
      {{"levels", json::array({json{{"id", 77}, {"name", "  طلایی "}, {"minHours", 100}, {"discountPercent", 100}},
                               level("صفر", 0, 0), level("دوم", 100, 7), json::array({nullptr, "آرایه", 10, 1})})}});
  EXPECT_EQ(saved, nullptr);
  const json listed = h.call("list_customer_levels");
  EXPECT_EQ(listed, json::array({json{{"id", 2}, {"name", "صفر"}, {"minHours", 0}, {"discountPercent", 0}},
                                 json{{"id", 4}, {"name", "آرایه"}, {"minHours", 10}, {"discountPercent", 1}},
                                 json{{"id", 1}, {"name", "طلایی"}, {"minHours", 100}, {"discountPercent", 100}},
                                 json{{"id", 3}, {"name", "دوم"}, {"minHours", 100}, {"discountPercent", 7}}}));

  // Saving the listed levels back keeps them; the ids follow that save's order.
  EXPECT_EQ(h.call("save_customer_levels", {{"levels", listed}}), nullptr);
  const json again = h.call("list_customer_levels");
  ASSERT_EQ(again.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(again[i]["name"], listed[i]["name"]);
    EXPECT_EQ(again[i]["id"], static_cast<int64_t>(i + 1));
  }

  EXPECT_EQ(h.call("save_customer_levels", {{"levels", json::array()}}), nullptr);
  EXPECT_EQ(h.call("list_customer_levels"), json::array());
}

TEST(CustomerLevels, OneRefusedLevelKeepsTheOldList) {
  CommandHarness h;
  struct Case {
    json third;
    const char* sentence;
  } cases[] = {
      {level("  \u00a0", 10, 5), "نام سطح را وارد کنید"},
      {level("سوم", -1, 5), "ساعت بازی سطح نمی‌تواند منفی باشد"},
      {level("سوم", 10, 101), "درصد تخفیف باید بین 0 تا 100 باشد"},
      {level("سوم", 10, -1), "درصد تخفیف باید بین 0 تا 100 باشد"},
  };
  const json before = h.call("list_customer_levels");
  // All tests of one level run before the next: the third level's fault is reported, not the
  // fourth's percent of 400.
  for (const auto& c : cases) {
    const json levels = json::array({level("یک", 1, 1), level("دو", 2, 2), c.third, level("چهار", 4, 400)});
    EXPECT_EQ(h.call_error("save_customer_levels", {{"levels", levels}}), c.sentence);
    EXPECT_EQ(h.call("list_customer_levels"), before);
  }
  // A repeated key or a missing one is refused by the argument reading.
  EXPECT_FALSE(h.raw("save_customer_levels", R"({"levels":[{"name":"a","minHours":1}]})").ok);
  EXPECT_FALSE(
      h.raw("save_customer_levels", R"({"levels":[{"name":"a","name":"b","minHours":1,"discountPercent":1}]})").ok);
  EXPECT_EQ(h.call("list_customer_levels"), before);
}

TEST(CustomerLevels, FindLevelByPlayedSeconds) {
  CommandHarness h;
  h.call("save_customer_levels",
         {{"levels", json::array({level("پنج", 50, 5), level("هفت", 50, 7), level("صد", 100, 10),
                                  level("زیاد", INT64_MAX / 3600, 50)})}});
  auto conn = h.connect();
  struct Case {
    int64_t seconds;
    std::optional<std::string> name;
  } cases[] = {{180000, "هفت"},   {179999, std::nullopt}, {360000, "صد"},     {359999, "هفت"},
               {0, std::nullopt}, {-5, std::nullopt},     {INT64_MAX, "زیاد"}};
  for (const auto& c : cases) {
    auto r = commands::find_customer_level(conn, c.seconds);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->has_value() ? std::optional<std::string>((*r)->name) : std::nullopt, c.name) << c.seconds;
  }
  ASSERT_TRUE(conn.exec("DELETE FROM customer_levels").ok());
  EXPECT_FALSE(commands::find_customer_level(conn, 1000000)->has_value());
  ASSERT_TRUE(conn.exec("INSERT INTO customer_levels (name, min_hours, discount_percent) VALUES ('همه', 0, 2)").ok());
  EXPECT_EQ((*commands::find_customer_level(conn, 0))->discount_percent, 2);
}

}  // namespace
}  // namespace tallyhub::testing
