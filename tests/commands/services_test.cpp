// Services, through the router.
#include <gtest/gtest.h>

#include "commands/record_fixture.hpp"

using tallyhub::commands::json;
using tallyhub::testing::CommandHarness;
using tallyhub::testing::expect_refused;
using tallyhub::testing::ordered_reply;

namespace {

// Returns the id from the reply: a new one when the input has no id, the same one when it edits an
// existing service.
int64_t save(CommandHarness& h, const json& input) { return h.call("save_service", {{"input", input}}).get<int64_t>(); }

TEST(Services, RefusalsWriteNothing) {
  CommandHarness h;
  // An ideographic space and a plain space count as a blank name. The price is wrong as well,
  // which shows that the name is checked first; the next line repeats the price with a usable
  // name.
  expect_refused(h, "save_service", {{"input", {{"name", "\u3000 "}, {"price", -1}}}}, "نام خدمت را وارد کنید");
  expect_refused(h, "save_service", {{"input", {{"name", "x"}, {"price", -1}}}}, "مبلغ خدمت نمی\u200cتواند منفی باشد");
  expect_refused(h, "save_service", {{"input", {{"name", "x"}}}}, "قیمت ارسال نشده است");
}

TEST(Services, NewServicesGoLastAndRemovedOnesLeaveTheList) {
  CommandHarness h;
  // Clears the services already in the database, so that the three saves below get sort orders 1
  // to 3.
  ASSERT_TRUE(h.connect().exec("DELETE FROM services").ok());
  const int64_t a = save(h, {{"name", " دسته "}, {"price", 0}});
  const int64_t b = save(h, {{"name", "هدست"}, {"price", 15000}});
  // Array input is read by position as id, name, price; a null id asks for a new service.
  const int64_t c = save(h, json::array({nullptr, "شارژ", 10000}));
  EXPECT_EQ(h.scalar("SELECT MAX(sort_order) FROM services"), 3);
  EXPECT_EQ(ordered_reply(h, "list_services").dump(),
            "[{\"id\":" + std::to_string(a) + ",\"name\":\"دسته\",\"price\":0},{\"id\":" + std::to_string(b) +
                ",\"name\":\"هدست\",\"price\":15000},{\"id\":" + std::to_string(c) +
                ",\"name\":\"شارژ\",\"price\":10000}]");

  EXPECT_TRUE(h.call("delete_service", {{"id", c}}).is_null());
  EXPECT_TRUE(h.call("delete_service", {{"id", 999}}).is_null());
  const int64_t d = save(h, {{"name", "عینک"}, {"price", 5}});
  // The removed service had place 3, and that place is not handed out again.
  EXPECT_EQ(h.scalar("SELECT sort_order FROM services WHERE id = " + std::to_string(d)), 4);
  const json list = h.call("list_services");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]["id"], d);

  // An edit keeps the sort order.
  EXPECT_EQ(save(h, {{"id", a}, {"name", "دسته اضافه"}, {"price", 20000}}), a);
  EXPECT_EQ(h.call("list_services")[0], (json{{"id", a}, {"name", "دسته اضافه"}, {"price", 20000}}));
}

}  // namespace
