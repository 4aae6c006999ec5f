// Station types with their tariff modes, through the router.
#include <gtest/gtest.h>

#include "commands/record_fixture.hpp"

using tallyhub::commands::json;
using tallyhub::testing::CommandHarness;
using tallyhub::testing::expect_refused;
using tallyhub::testing::keys_of;
using tallyhub::testing::ordered_reply;
using tallyhub::testing::ScopedClock;
using tallyhub::testing::with;

namespace {

// Carries no id, so a save treats the mode as new; tests that mean to keep an existing mode add
// "id" through with(). The default prices differ, so a mix-up of normal and special price would
// show.
json mode(const std::string& name, int64_t price = 50000, int64_t special = 60000) {
  return json{{"name", name}, {"hourlyPrice", price}, {"specialHourlyPrice", special}};
}

// The special window is on and runs from minute 1080 (18 * 60, so 18:00) to minute 0, midnight.
// Neither id nor rentalDailyPrice is set: a plain type() is a new type, and its rental price is
// left to the command. A braced list of mode() objects becomes a json array, because its elements
// are objects and not name/value pairs.
json type(const std::string& name, json modes = json::array({mode("یک نفره")})) {
  return json{{"name", name},           {"icon", "vr"},
              {"specialEnabled", true}, {"specialStartMinute", 1080},
              {"specialEndMinute", 0},  {"modes", std::move(modes)}};
}

// Returns the id from the reply. An edit answers with the id it was given, so the same helper
// serves both new types and edits.
int64_t save(CommandHarness& h, const json& input) {
  return h.call("save_station_type", {{"input", input}}).get<int64_t>();
}

// Searches the full list for the id and returns a copy of the entry, or json null when the type is
// not listed. The delete test relies on that null to show that a type is gone.
json listed(CommandHarness& h, int64_t id) {
  for (const json& t : h.call("list_station_types")) {
    if (t["id"] == id) return t;
  }
  return nullptr;
}

// One row of the refusal table: a label for the failure trace, the complete input, and the exact
// sentence expected. The sentence must match which rule fires first when the input breaks several.
struct Refusal {
  const char* what;
  json input;
  std::string sentence;
};

TEST(StationTypes, RefusalsFollowTheValidationOrderAndWriteNothing) {
  // Rows that break two rules at once pin the order: name, then minutes, then an empty mode list,
  // then the rental price. The first row has a blank name, minute -1 and no modes, and must answer
  // with the name. Modes are tested one by one, so "A" at -1 is reported before the blank name
  // that follows it. Clashes with stored types and missing ids need the starter data, where type 1
  // is PS5 and another type is PS4.
  const std::vector<Refusal> cases = {
      {"blank name before a bad minute", with(with(type(" \u00a0"), "specialStartMinute", -1), "modes", json::array()),
       "نام نوع ایستگاه را وارد کنید"},
      {"minute -1 with the window off", with(with(type("VR"), "specialEnabled", false), "specialStartMinute", -1),
       "ساعت تعرفه ویژه نامعتبر است"},
      {"end minute 1440", with(type("VR"), "specialEndMinute", 1440), "ساعت تعرفه ویژه نامعتبر است"},
      {"no modes before a negative rental price",
       with(with(type("VR"), "modes", json::array()), "rentalDailyPrice", -5), "حداقل یک تعرفه تعریف کنید"},
      {"negative rental price", with(type("VR"), "rentalDailyPrice", -1), "قیمت کرایه روزانه نمی\u200cتواند منفی باشد"},
      // Within the amount bound, yet a rental returned years late at it could never be settled.
      {"rental price one above its bound", with(type("VR"), "rentalDailyPrice", 100'000'001),
       "قیمت کرایه روزانه نمی\u200cتواند بیشتر از 100,000,000 تومان باشد"},
      {"blank mode name", type("VR", {mode("  ")}), "نام تعرفه را وارد کنید"},
      {"duplicate mode by lower case, named as entered", type("VR", {mode("VIP"), mode(" vip")}),
       "تعرفه «vip» تکراری است"},
      {"final sigma folds by context", type("VR", {mode("ΟΔΟΣ"), mode("οδος")}), "تعرفه «οδος» تکراری است"},
      {"one mode's tests before the next", type("VR", {mode("A", -1), mode("")}),
       "قیمت تعرفه نمی\u200cتواند منفی باشد"},
      {"negative special price", type("VR", {mode("A", 1, -1)}), "قیمت تعرفه ویژه نمی\u200cتواند منفی باشد"},
      // Within the amount bound, yet a long bill at it could never be settled.
      {"hourly price above the tariff bound", type("VR", {mode("A", 1'000'000'000'000'000, 1)}),
       "قیمت تعرفه «A» نمی\u200cتواند بیشتر از 10,000,000 تومان در ساعت باشد"},
      {"special price one above the tariff bound", type("VR", {mode("A", 1, 10'000'001)}),
       "قیمت تعرفه ویژه «A» نمی\u200cتواند بیشتر از 10,000,000 تومان در ساعت باشد"},
      {"ASCII case clash with an active type", type(" ps5 "), "نوع ایستگاه «ps5» از قبل وجود دارد"},
      {"edit of a missing type", with(type("VR"), "id", 999), "نوع ایستگاه پیدا نشد"},
      {"edit under another type's name", with(type("PS4"), "id", 1), "نوع ایستگاه «PS4» از قبل وجود دارد"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    // A new harness for each row gives it untouched starter data, so a row that was wrongly
    // accepted could not cause or hide a clash in a later one.
    CommandHarness h;
    expect_refused(h, "save_station_type", {{"input", c.input}}, c.sentence);
  }
}

TEST(StationTypes, AcceptedNamesAndBoundsAreStoredAsSent) {
  CommandHarness h;
  // Inner blanks count, and only ASCII letters fold in the type-name check.
  const int64_t id =
      save(h, with(type("  واقعیت مجازی\u200c ", {mode("VIP"), mode("V I P"), mode("Ps5")}), "specialStartMinute", 0));
  const json t = listed(h, id);
  // The plain blanks at both ends are trimmed, but the zero-width non-joiner before the last blank
  // is part of the name and stays.
  EXPECT_EQ(t["name"], "واقعیت مجازی\u200c");
  EXPECT_EQ(t["specialStartMinute"], 0);
  // Start and end are both 0 here while the window is on, so equal minutes are accepted and 0 is a
  // valid lower limit.
  EXPECT_EQ(t["specialEndMinute"], 0);
  // The input had no rentalDailyPrice; leaving it out stores 0.
  EXPECT_EQ(t["rentalDailyPrice"], 0);
  EXPECT_EQ(t["stationCount"], 0);
  // "VIP" and "V I P" are different names, and "Ps5" may repeat the name of a type, since mode
  // names are compared with the other modes of the same list.
  EXPECT_EQ(t["modes"].size(), 3u);
  // The tariff bound itself passes.
  const int64_t dear = save(h, type("VIP", {mode("VIP", 10'000'000, 10'000'000)}));
  // The new type reuses the mode name "VIP" from the type saved above, which shows that mode names
  // need to be unique only within their own type.
  EXPECT_EQ(listed(h, dear)["modes"][0]["hourlyPrice"], 10'000'000);
  // Minute 1439 passes; start above end wraps past midnight and is stored unchanged.
  const int64_t late = save(h, with(type("بیلیارد ۲"), "specialEndMinute", 1439));
  EXPECT_EQ(listed(h, late)["specialEndMinute"], 1439);
  EXPECT_EQ(listed(h, late)["specialStartMinute"], 1080);
  // Saving a type under its own current name is no clash.
  EXPECT_EQ(save(h, with(type("ps5"), "id", 1)), 1);
}

TEST(StationTypes, ListGivesKeysInOrderWithCountsAndModes) {
  CommandHarness h;
  // Key order is part of what is tested, so the reply is read through ordered_reply and checked
  // with keys_of and dump() instead of by comparing json objects.
  const auto types = ordered_reply(h, "list_station_types");
  // Stops the test here if the four starter types are not there, because types[0] is read next.
  ASSERT_EQ(types.size(), 4u);
  const auto& ps5 = types[0];
  EXPECT_EQ(keys_of(ps5), (std::vector<std::string>{"id", "name", "icon", "specialEnabled", "specialStartMinute",
                                                    "specialEndMinute", "modes", "rentalDailyPrice", "stationCount"}));
  EXPECT_EQ(ps5["stationCount"], 2);
  // Comparing the dumped text pins key order and number format, and fails if an extra field such
  // as the active flag appears in a mode.
  EXPECT_EQ(ps5["modes"][0].dump(), R"({"id":1,"name":"یک نفره","hourlyPrice":80000,"specialHourlyPrice":100000})");
  // A type whose modes are all inactive lists an empty array.
  ASSERT_TRUE(h.connect().exec("UPDATE tariff_modes SET active = 0 WHERE station_type_id = 3").ok());
  // The type itself must stay in the list. The state is made by SQL because save_station_type
  // refuses an empty mode list.
  EXPECT_EQ(listed(h, 3)["modes"], json::array());
}

// The list sent is the complete new set: a mode with an id updates its row, one without an id adds
// a row, and a row that is not named becomes inactive. Each step below builds on the rows left by
// the one before.
TEST(StationTypes, ModesAreReplacedAsAWhole) {
  CommandHarness h;
  const int64_t id = save(h, type("VR", {mode("یک نفره", 100, 100), mode("دو نفره", 200, 200)}));
  const json first = listed(h, id)["modes"];
  // The listing follows the order in which the modes were sent, so the two ids can be taken by
  // position.
  const int64_t one = first[0]["id"], two = first[1]["id"];

  // Omitting a mode leaves it inactive; a new mode is inserted after the kept one.
  save(h, with(type("VR", {with(mode("یک نفره", 110, 110), "id", one), mode("چهار نفره", 400, 400)}), "id", id));
  json modes = listed(h, id)["modes"];
  ASSERT_EQ(modes.size(), 2u);
  // The id is unchanged while the price went from 100 to 110, so the row was updated in place and
  // not replaced by a new one.
  EXPECT_EQ(modes[0]["id"], one);
  EXPECT_EQ(modes[0]["hourlyPrice"], 110);
  EXPECT_EQ(modes[1]["name"], "چهار نفره");
  // The row is read straight from the table, since the listing leaves inactive modes out and could
  // not tell inactive from deleted.
  EXPECT_EQ(h.scalar("SELECT active FROM tariff_modes WHERE id = " + std::to_string(two)), 0);

  // Sending the removed mode's id again brings back the same row, with the new values and order.
  save(h, with(type("VR", {with(mode("دو نفره ویژه", 250, 300), "id", two)}), "id", id));
  modes = listed(h, id)["modes"];
  ASSERT_EQ(modes.size(), 1u);
  // back() finds this type because new types are listed last.
  EXPECT_EQ(ordered_reply(h, "list_station_types").back()["modes"][0].dump(),
            "{\"id\":" + std::to_string(two) + R"(,"name":"دو نفره ویژه","hourlyPrice":250,"specialHourlyPrice":300})");
  // sort_order is the position in the list just sent, counted from 0. This mode was second in the
  // first save and is now alone, so it moves to 0.
  EXPECT_EQ(h.scalar("SELECT sort_order FROM tariff_modes WHERE id = " + std::to_string(two)), 0);
  // Three names were inserted over the two saves. Bringing one back adds no fourth row, and the
  // two modes omitted here are still stored.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tariff_modes WHERE station_type_id = " + std::to_string(id)), 3);

  // The same id twice in one list keeps both modes instead of folding them into one row.
  save(h, with(type("VR", {with(mode("الف"), "id", two), with(mode("ب"), "id", two)}), "id", id));
  modes = listed(h, id)["modes"];
  ASSERT_EQ(modes.size(), 2u);
  // The first mode with the id keeps the row; the second is stored as a mode of its own.
  EXPECT_EQ(modes[0]["id"], two);
  EXPECT_EQ(modes[1]["name"], "ب");
}

TEST(StationTypes, AModeIdThatIsNotTheTypesIsRefused) {
  CommandHarness h;
  // A bill runs on PS5 mode 1; PS4 owns mode 5.
  const int64_t bill =
      h.call("start_session", {{"input", {{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}}}}).get<int64_t>();
  // The sentence names the mode by the name sent, not by its id, so all three refusals below share
  // it.
  const std::string refused = "تعرفه «قرضی» از تعرفه\u200cهای این نوع ایستگاه نیست";
  // Mode 5 exists but belongs to another type. The list also leaves out mode 1, so if omitted
  // modes were made inactive before the ids were checked, the running bill would lose its mode.
  expect_refused(h, "save_station_type", {{"input", with(type("PS5", {with(mode("قرضی"), "id", 5)}), "id", 1)}},
                 refused);
  // A valid mode ahead of the bad one does not help: one unknown id refuses the whole list.
  expect_refused(
      h, "save_station_type",
      {{"input", with(type("PS5", {with(mode("یک نفره"), "id", 1), with(mode("قرضی"), "id", 999)}), "id", 1)}},
      refused);
  // A new type owns no modes yet, so even an id that exists is foreign to it.
  expect_refused(h, "save_station_type", {{"input", type("VR", {with(mode("قرضی"), "id", 1)})}}, refused);
  // The bill's mode stayed active, so the bill can still be switched back to it.
  h.call("change_session_mode", {{"sessionId", bill}, {"modeId", 2}});
  // Switching away first makes this a real change back to mode 1, which has to be active to be
  // chosen.
  EXPECT_TRUE(h.call("change_session_mode", {{"sessionId", bill}, {"modeId", 1}}).is_null());
}

TEST(StationTypes, AFailedEditChangesNoMode) {
  CommandHarness h;
  ASSERT_TRUE(h.connect().exec("UPDATE station_types SET active = 0 WHERE id = 3").ok());
  // An inactive type is answered like an id that does not exist, so an edit cannot bring a removed
  // type back.
  expect_refused(h, "save_station_type", {{"input", with(type("بیلیارد", {with(mode("x"), "id", 9)}), "id", 3)}},
                 "نوع ایستگاه پیدا نشد");
}

TEST(StationTypes, AStoreFailureOfTheModesRollsBackTheType) {
  CommandHarness h;
  // The trigger aborts the insert of just this one mode name, so the failure comes after the type
  // and any earlier modes have been written.
  ASSERT_TRUE(h.connect()
                  .exec("CREATE TRIGGER refuse_mode BEFORE INSERT ON tariff_modes WHEN NEW.name = 'بد' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  // The first mode goes in and the second fails, so both the new type and its first mode have to
  // be undone. The database text is wrapped in directional isolates to keep its Latin letters in
  // place within the Persian sentence.
  expect_refused(h, "save_station_type", {{"input", type("VR", {mode("خوب"), mode("بد")})}},
                 "ذخیره تعرفه\u200cها ناموفق بود: خطای پایگاه داده (\u2066refused\u2069)");
  // The same failure in an edit: PS5's own modes are missing from the list, so without a rollback
  // they could be left inactive.
  expect_refused(h, "save_station_type", {{"input", with(type("PS5", {mode("بد")}), "id", 1)}},
                 "ذخیره تعرفه\u200cها ناموفق بود: خطای پایگاه داده (\u2066refused\u2069)");
}

TEST(StationTypes, NewTypesGoLastAndTheFirstGetsOne) {
  // The clock is fixed before the harness is built, so created_at can be compared exactly.
  ScopedClock clock(1'700'000'000);
  CommandHarness h;
  const int64_t a = save(h, type("A"));
  EXPECT_EQ(h.scalar("SELECT sort_order FROM station_types WHERE id = " + std::to_string(a)), 5);
  EXPECT_EQ(h.scalar("SELECT created_at FROM station_types WHERE id = " + std::to_string(a)), 1'700'000'000);
  h.call("delete_station_type", {{"id", a}});
  const int64_t b = save(h, type("B"));
  // Deleting A does not free its place: B gets 6 and not 5 again.
  EXPECT_EQ(h.scalar("SELECT sort_order FROM station_types WHERE id = " + std::to_string(b)), 6);

  // Removes the rows outright, unlike the delete commands. Stations go first because their
  // station_type_id points at the types.
  ASSERT_TRUE(h.connect().exec("DELETE FROM stations; DELETE FROM station_types;").ok());
  const int64_t c = save(h, type("C"));
  // With no rows there is no highest order to add to, and the count has to start at 1.
  EXPECT_EQ(h.scalar("SELECT sort_order FROM station_types WHERE id = " + std::to_string(c)), 1);
}

TEST(StationTypes, DeleteIsRefusedWhileStationsRemain) {
  CommandHarness h;
  // PS5 and PS4 starter types hold stations; billiards holds one.
  expect_refused(h, "delete_station_type", {{"id", 3}},
                 "ابتدا ایستگاه\u200cهای این نوع را حذف یا به نوع دیگری منتقل کنید");
  // The id is read before the station is deleted.
  const int64_t station = h.scalar("SELECT id FROM stations WHERE station_type_id = 3");
  h.call("delete_station", {{"id", station}});
  // delete_station only marks the station inactive, so its row still names type 3; inactive
  // stations must not hold the type back.
  EXPECT_TRUE(h.call("delete_station_type", {{"id", 3}}).is_null());
  EXPECT_TRUE(listed(h, 3).is_null());
  // The query counts inactive modes and expects none: deleting a type leaves the active flag of
  // its modes alone.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tariff_modes WHERE station_type_id = 3 AND active = 0"), 0);
  // Deleting an id that does not exist is accepted and answered with null, not refused.
  EXPECT_TRUE(h.call("delete_station_type", {{"id", 999}}).is_null());

  // A removed type's name is free again, and the removed type cannot be edited.
  EXPECT_GT(save(h, type("بیلیارد")), 4);
  // The name "x" clashes with nothing, so the removed type is the reason for the refusal.
  EXPECT_EQ(h.call_error("save_station_type", {{"input", with(type("x"), "id", 3)}}), "نوع ایستگاه پیدا نشد");
}

TEST(StationTypes, ArgumentsAreReadStrictly) {
  CommandHarness h;
  // An explicit null is an error here, although leaving the key out is allowed and stores 0.
  EXPECT_NE(h.call_error("save_station_type", {{"input", with(type("VR"), "rentalDailyPrice", nullptr)}}), "");
  json no_icon = type("VR");
  no_icon.erase("icon");
  EXPECT_EQ(h.call_error("save_station_type", {{"input", no_icon}}), "نماد ارسال نشده است");
  // The array form in key order is a record too.
  const int64_t id =
      h.call("save_station_type", {{"input", json::array({nullptr, "VR", "vr", false, 0, 0,
                                                          json::array({json::array({nullptr, "x", 1, 1})}), 7})}})
          .get<int64_t>();
  // The 7 is the last element of the array, so reading it back as the rental price shows that the
  // positions line up: id, name, icon, the three window fields, modes, rental price. The mode
  // inside is an array too.
  EXPECT_EQ(listed(h, id)["rentalDailyPrice"], 7);
}

}  // namespace
