// Stations, numbered within their type, through the router.
#include <gtest/gtest.h>

#include "commands/record_fixture.hpp"

using tallyhub::commands::json;
using tallyhub::testing::CommandHarness;
using tallyhub::testing::expect_refused;
using tallyhub::testing::keys_of;
using tallyhub::testing::ordered_reply;
using tallyhub::testing::with;

namespace {

// Starter stations: PS5 1-2 (type 1), PS4 1-2 (type 2), billiards 1 (type 3), PC 1-3 (type 4).
json station(int64_t number, const std::string& name = "PS5 3", int64_t type = 1) {
  // Leaves out id and rentalDailyPrice, so it describes a new station without a price of its own.
  // Number 3 with the default type is free in the starter data, while 1 and 2 are taken.
  return json{{"number", number}, {"name", name}, {"stationTypeId", type}};
}

int64_t save(CommandHarness& h, const json& input) { return h.call("save_station", {{"input", input}}).get<int64_t>(); }

// Writes the session row directly, so a bill can be given any status without going through the
// commands that lead to it. It returns void because ASSERT_TRUE can only be used in such a
// function.
void open_bill(CommandHarness& h, int64_t station, const char* status, const char* kind = "play") {
  ASSERT_TRUE(h.connect()
                  .exec("INSERT INTO sessions (station_id, status, kind, started_at, created_at) VALUES (" +
                        std::to_string(station) + ", '" + status + "', '" + kind + "', 0, 0)")
                  .ok());
}

TEST(Stations, RefusalsFollowTheValidationOrderAndWriteNothing) {
  struct Case {
    const char* what;
    json input;
    std::string sentence;
  };
  // Rows with two faults fix the order: name, number, price, type, then the clash of numbers. Type
  // 99 with price -1 must answer with the price. The last row moves station 1 onto number 2, which
  // PS5 2 holds.
  const std::vector<Case> cases = {
      {"blank name before a bad number", station(0, " \t"), "نام ایستگاه را وارد کنید"},
      {"number 0", station(0), "شماره ایستگاه باید بزرگ\u200cتر از صفر باشد"},
      {"number -3", station(-3), "شماره ایستگاه باید بزرگ\u200cتر از صفر باشد"},
      {"negative own price", with(station(3), "rentalDailyPrice", -1), "قیمت کرایه نامعتبر است"},
      {"price before the type", with(station(3, "x", 99), "rentalDailyPrice", -1), "قیمت کرایه نامعتبر است"},
      {"missing type", station(3, "x", 99), "نوع ایستگاه را انتخاب کنید"},
      {"number taken in the type", station(2), "این نوع دستگاه ایستگاه شماره 2 دارد"},
      {"edit onto a taken number", with(station(2), "id", 1), "این نوع دستگاه ایستگاه شماره 2 دارد"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandHarness h;
    expect_refused(h, "save_station", {{"input", c.input}}, c.sentence);
  }
  CommandHarness h;
  ASSERT_TRUE(h.connect().exec("UPDATE station_types SET active = 0 WHERE id = 3").ok());
  // Number 2 is free among billiards, so the inactive type is the only reason left; it is refused
  // just like a missing one.
  expect_refused(h, "save_station", {{"input", station(2, "x", 3)}}, "نوع ایستگاه را انتخاب کنید");
}

TEST(Stations, NumbersCountPerTypeAndOwnPricesAboveZeroOnly) {
  CommandHarness h;
  // Number 2 is taken in type 1, but the type is replaced by 3 before the save, so the same number
  // is accepted there.
  const int64_t pc = save(h, with(station(2, "  PS4 دوم  ", 1), "stationTypeId", 3));  // billiards has only 1
  const int64_t with_price = save(h, with(station(3), "rentalDailyPrice", 900000));
  // A price of 0 is accepted but means no price of its own, the same as the null on the next line.
  save(h, with(station(4, "PS5 4"), "rentalDailyPrice", 0));
  save(h, with(station(5, "PS5 5"), "rentalDailyPrice", nullptr));
  // The comparison runs in SQL and gives 1 on a match: outer blanks are trimmed and the inner one
  // is kept.
  EXPECT_EQ(h.scalar("SELECT name = 'PS4 دوم' FROM stations WHERE id = " + std::to_string(pc)), 1);
  // Its own unchanged number is no clash, and a station may move to another type.
  EXPECT_EQ(save(h, with(station(2, "میز", 3), "id", pc)), pc);
  // Changes type and number in one edit, and the id stays the same.
  EXPECT_EQ(save(h, with(station(9, "PC 9", 4), "id", pc)), pc);

  const auto list = ordered_reply(h, "list_stations");
  EXPECT_EQ(keys_of(list[0]), (std::vector<std::string>{"id", "number", "name", "stationTypeId", "rentalDailyPrice"}));
  std::vector<std::string> order;
  for (const auto& s : list) order.push_back(s["name"].get<std::string>());
  // Sorted by type and then by number, not by id: the moved station was added before PS5 3 but
  // comes last as PC 9.
  EXPECT_EQ(order, (std::vector<std::string>{"PS5 1", "PS5 2", "PS5 3", "PS5 4", "PS5 5", "PS4 1", "PS4 2", "بیلیارد",
                                             "PC 1", "PC 2", "PC 3", "PC 9"}));
  for (const auto& s : list) {
    if (s["id"] == with_price) {
      EXPECT_EQ(s["rentalDailyPrice"], 900000);
    } else {
      EXPECT_TRUE(s["rentalDailyPrice"].is_null()) << s.dump();
    }
  }
  // The list alone could show a stored 0 as null. Counting in the table proves that 0 and null
  // were both stored as NULL, leaving just the 900000.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM stations WHERE rental_daily_price IS NOT NULL"), 1);
}

TEST(Stations, DeleteIsRefusedWhileABillIsOpen) {
  // Each of these three statuses counts as open, a stopped bill included, since it is not yet
  // settled.
  for (const char* status : {"running", "paused", "stopped"}) {
    SCOPED_TRACE(status);
    CommandHarness h;
    open_bill(h, 1, status);
    expect_refused(h, "delete_station", {{"id", 1}}, "این ایستگاه صورت\u200cحساب باز دارد؛ ابتدا آن را تسویه کنید");
  }
  CommandHarness h;
  // A rental blocks the delete in the same way as play does.
  open_bill(h, 1, "running", "rental");
  expect_refused(h, "delete_station", {{"id", 1}}, "این ایستگاه صورت\u200cحساب باز دارد؛ ابتدا آن را تسویه کنید");
  ASSERT_TRUE(h.connect().exec("UPDATE sessions SET status = 'settled'").ok());
  // The rental is now settled and this bill is cancelled, so the station has one bill of each
  // closed status and neither may block the delete.
  open_bill(h, 1, "cancelled");
  EXPECT_TRUE(h.call("delete_station", {{"id", 1}}).is_null());
  // The row is kept and only marked inactive, so bills that refer to the station still find it.
  EXPECT_EQ(h.scalar("SELECT active FROM stations WHERE id = 1"), 0);
  EXPECT_TRUE(h.call("delete_station", {{"id", 999}}).is_null());

  // Gone from the list; its number is free for a new station of the type.
  for (const json& s : h.call("list_stations")) EXPECT_NE(s["id"], 1);
  // The old row still holds number 1 in type 1, so the number check must look at active stations
  // only.
  EXPECT_GT(save(h, station(1, "PS5 نو")), 0);
}

}  // namespace
