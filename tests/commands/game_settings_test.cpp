/*
 * Checks how the game settings are loaded and saved as one JSON text in a single row of
 * club_settings. Loading is lenient: a text that does not fit the record reads as the defaults,
 * without an error. Saving is strict: a value outside its range or list is refused with a message,
 * and the stored row stays as it was. To test the two directions apart, the helpers write and read
 * the row directly, past the commands, and the tests compare exact texts, including key order.
 */
#include "commands/game_settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_db.hpp"

using namespace tallyhub;
using namespace tallyhub::commands;
using tallyhub::testing::CommandHarness;

namespace {

// Both the reply of a new database and the text stored after saving an empty object, so spacing
// and key order matter. The order is also the one by which a record given as an array is filled.
const char* kDefaults =
    R"({"roundingStep":1000,"roundingMode":"up","warningMinutes":5,"alarmTone":"voice","alarmVoice":"male",)"
    R"("alarmRepeat":3,"alarmVolume":80,"birthdayDiscountPercent":10,"prepayByDefault":false,"rentalGraceMinutes":60})";

// Puts any text in place, including ones set_game_settings would refuse. The upsert lets the cases
// of a table overwrite one another in the same row.
void store_raw(CommandHarness& h, const std::string& text) {
  auto conn = h.connect();
  auto st = conn.prepare(
      "INSERT INTO club_settings(key, value) VALUES ('game_settings', ?1) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  // ASSERT_TRUE returns from the enclosing function and so needs one that returns void.
  // stored_text returns a string and has to use EXPECT_TRUE.
  ASSERT_TRUE(st.ok());
  st->bind(1, text);
  ASSERT_TRUE(st->run().ok());
}

std::string stored_text(CommandHarness& h) {
  auto conn = h.connect();
  auto st = conn.prepare("SELECT value FROM club_settings WHERE key = 'game_settings'");
  EXPECT_TRUE(st.ok());
  auto row = st->step();
  // Two conditions: the step worked, and it found a row.
  EXPECT_TRUE(row.ok() && *row);
  return st->text(0);
}

}  // namespace

// One value of a wrong type discards the whole record: with roundingStep 2.5 beside alarmVolume
// 10, the volume loads as 80, not 10. A key given twice does the same. Unknown keys are skipped,
// and RoundingStep is unknown because case counts.
TEST(GameSettings, StoredTextsAsTheyLoad) {
  struct Case {
    const char* stored;
    const char* loaded;  // the reply of get_game_settings
  };
  const std::string defaults = kDefaults;
  // Ranges and lists are not checked on loading: −500 and "UP" come back as stored, though saving
  // them is refused. An array fills the fields by position, so [7,"down"] sets roundingStep and
  // roundingMode and leaves the rest at their defaults, while the array of eleven numbers does not
  // fit and loads as the defaults.
  const Case cases[] = {
      {"{}", kDefaults},
      {R"({"roundingStep":500})",
       R"({"roundingStep":500,"roundingMode":"up","warningMinutes":5,"alarmTone":"voice","alarmVoice":"male","alarmRepeat":3,"alarmVolume":80,"birthdayDiscountPercent":10,"prepayByDefault":false,"rentalGraceMinutes":60})"},
      {R"({"roundingStep":2.5,"alarmVolume":10})", kDefaults},
      {R"({"roundingStep":"500"})", kDefaults},
      {R"({"prepayByDefault":1})", kDefaults},
      {R"({"roundingStep":5,"roundingStep":6})", kDefaults},
      {"not json", kDefaults},
      {"42", kDefaults},
      {"\"text\"", kDefaults},
      {"null", kDefaults},
      {"", kDefaults},
      {R"({"roundingStep":5} x)", kDefaults},
      {R"({"RoundingStep":5,"extra":[1]})", kDefaults},
      {" \t\r\n{\"roundingStep\":-500,\"roundingMode\":\"UP\"}\n ",
       R"({"roundingStep":-500,"roundingMode":"UP","warningMinutes":5,"alarmTone":"voice","alarmVoice":"male","alarmRepeat":3,"alarmVolume":80,"birthdayDiscountPercent":10,"prepayByDefault":false,"rentalGraceMinutes":60})"},
      {"[7,\"down\"]",
       R"({"roundingStep":7,"roundingMode":"down","warningMinutes":5,"alarmTone":"voice","alarmVoice":"male","alarmRepeat":3,"alarmVolume":80,"birthdayDiscountPercent":10,"prepayByDefault":false,"rentalGraceMinutes":60})"},
      {"[1,2,3,4,5,6,7,8,9,10,11]", kDefaults},
      // A tone stored by an older version loads as stored; the board plays it as bell.
      {R"({"alarmTone":"../../etc/passwd"})",
       R"({"roundingStep":1000,"roundingMode":"up","warningMinutes":5,"alarmTone":"../../etc/passwd","alarmVoice":"male","alarmRepeat":3,"alarmVolume":80,"birthdayDiscountPercent":10,"prepayByDefault":false,"rentalGraceMinutes":60})"},
  };
  CommandHarness h;
  // Read before any row is stored. The empty argument text works here just as "{}" does in the
  // loop.
  EXPECT_EQ(h.raw("get_game_settings", "").text, defaults) << "a new database reads as the defaults";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    store_raw(h, c.stored);
    auto reply = h.raw("get_game_settings", "{}");
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, c.loaded);
  }
}

// Saving does not merge with the stored record. The second call leaves out roundingStep and
// alarmTone, so 500 and "chime" are gone afterwards, and the unknown key "extra" is not stored.
TEST(GameSettings, SetReplacesTheWholeRecord) {
  CommandHarness h;
  h.call("set_game_settings", {{"settings", {{"roundingStep", 500}, {"alarmTone", "chime"}}}});
  EXPECT_EQ(h.call("get_game_settings")["alarmTone"], "chime");
  h.call("set_game_settings", {{"settings", {{"roundingMode", "down"}, {"extra", 1}}}});
  auto loaded = h.call("get_game_settings");
  EXPECT_EQ(loaded["roundingMode"], "down");
  EXPECT_EQ(loaded["roundingStep"], 1000) << "a key not sent returns to its default";
  EXPECT_EQ(
      stored_text(h),
      R"({"roundingStep":1000,"roundingMode":"down","warningMinutes":5,"alarmTone":"voice","alarmVoice":"male","alarmRepeat":3,"alarmVolume":80,"birthdayDiscountPercent":10,"prepayByDefault":false,"rentalGraceMinutes":60})");
  // Success answers null. An empty object is stored as the full record with its defaults written
  // out, not as "{}".
  EXPECT_TRUE(h.call("set_game_settings", {{"settings", commands::json::object()}}).is_null());
  EXPECT_EQ(stored_text(h), kDefaults);
}

constexpr const char* kUnknownTone = "زنگ پایان زمان باید یکی از صداهای فهرست باشد";

// Cases with two wrong values pin the order of the checks: roundingMode is reported before
// alarmVoice, and a negative roundingStep before an alarmVolume of 101.
TEST(GameSettings, SetRefusesInOrderAndStoresNothing) {
  struct Case {
    commands::json settings;
    const char* error;
  };
  // Texts are matched exactly, without trimming or folding case. The tone built with length 5
  // keeps its trailing NUL; a comparison that stops at the NUL would take it for "bell".
  const Case cases[] = {
      {{{"roundingMode", " up"}}, "روش گرد کردن نامعتبر است"},
      {{{"roundingMode", "Up"}, {"alarmVoice", "robot"}}, "روش گرد کردن نامعتبر است"},
      {{{"alarmVoice", "Female"}}, "صدای اعلام نامعتبر است"},
      {{{"roundingStep", -1}, {"alarmVolume", 101}}, "پله گرد کردن نمی\u200cتواند منفی باشد"},
      {{{"warningMinutes", -1}}, "زمان هشدار نمی\u200cتواند منفی باشد"},
      {{{"alarmRepeat", -1}}, "تکرار زنگ نمی\u200cتواند منفی باشد"},
      {{{"rentalGraceMinutes", -1}}, "مهلت تحویل کرایه نمی\u200cتواند منفی باشد"},
      {{{"birthdayDiscountPercent", -5}}, "درصد باید بین 0 تا 100 باشد"},
      {{{"birthdayDiscountPercent", 101}}, "درصد باید بین 0 تا 100 باشد"},
      {{{"alarmVolume", -1}}, "درصد باید بین 0 تا 100 باشد"},
      {{{"roundingStep", INT64_MAX}}, "پله گرد کردن نمی\u200cتواند بیشتر از 1000000000 باشد"},
      {{{"roundingStep", 1000000001}}, "پله گرد کردن نمی\u200cتواند بیشتر از 1000000000 باشد"},
      {{{"warningMinutes", 525601}}, "زمان هشدار نمی\u200cتواند بیشتر از 525600 باشد"},
      {{{"alarmRepeat", 1001}}, "تکرار زنگ نمی\u200cتواند بیشتر از 1000 باشد"},
      {{{"rentalGraceMinutes", 525601}}, "مهلت تحویل کرایه نمی\u200cتواند بیشتر از 525600 باشد"},
      {{{"roundingStep", 1.5}}, "پله گرد کردن باید عدد صحیح باشد"},
      {"text", "«تنظیمات بازی» لازم است"},
      // Only the tones the board plays, spelled exactly.
      {{{"alarmTone", ""}}, kUnknownTone},
      {{{"alarmTone", "Bell"}}, kUnknownTone},
      {{{"alarmTone", " bell"}}, kUnknownTone},
      {{{"alarmTone", std::string("bell\0", 5)}}, kUnknownTone},
      {{{"alarmTone", "../../etc/passwd"}}, kUnknownTone},
      {{{"alarmTone", std::string(100000, 'a')}}, kUnknownTone},
  };
  CommandHarness h;
  // Starts from a record that differs from the defaults, so a refused call that wrote the defaults
  // would be noticed as well.
  h.call("set_game_settings", {{"settings", {{"roundingStep", 250}}}});
  const std::string before = stored_text(h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.dump());
    EXPECT_EQ(h.call_error("set_game_settings", {{"settings", c.settings}}), c.error);
    EXPECT_EQ(stored_text(h), before);
  }
  EXPECT_EQ(h.call_error("set_game_settings", commands::json::object()),
            "فرمان set_game_settings: آرگومان settings ارسال نشده است");
  // The upper limits themselves are accepted; each is one below a value refused in the table, such
  // as 1000 against 1001 for alarmRepeat.
  EXPECT_TRUE(h.call("set_game_settings", {{"settings",
                                            {{"roundingStep", 1000000000},
                                             {"warningMinutes", 525600},
                                             {"alarmRepeat", 1000},
                                             {"rentalGraceMinutes", 525600}}}})
                  .is_null());
  for (const char* tone : {"voice", "bell", "beep", "chime", "siren", "arcade"}) {
    EXPECT_TRUE(h.call("set_game_settings", {{"settings", {{"alarmTone", tone}}}}).is_null());
    EXPECT_EQ(h.call("get_game_settings")["alarmTone"], tone);
  }
  // Both ends of the percent range are allowed, and so is an alarm that repeats 0 times.
  for (int edge : {0, 100}) {
    EXPECT_TRUE(h.call("set_game_settings",
                       {{"settings", {{"birthdayDiscountPercent", edge}, {"alarmVolume", edge}, {"alarmRepeat", 0}}}})
                    .is_null());
  }
}

// A missing table is an error and must not pass for a new database, which would answer with the
// defaults.
TEST(GameSettings, DatabaseFailureWhileReading) {
  CommandHarness h;
  {
    // The block closes this connection before the commands run.
    auto conn = h.connect();
    ASSERT_TRUE(conn.exec("DROP TABLE club_settings").ok());
  }
  EXPECT_EQ(
      h.call_error("get_game_settings")
          .rfind("خواندن تنظیمات ناموفق بود: ساختار پایگاه داده ناقص یا آسیب\u200cدیده است (\u2066no such table", 0),
      0u);
  // The empty object passes the checks on values, so the failure comes from storing.
  EXPECT_EQ(
      h.call_error("set_game_settings", {{"settings", commands::json::object()}})
          .rfind("ذخیره تنظیمات ناموفق بود: ساختار پایگاه داده ناقص یا آسیب\u200cدیده است (\u2066no such table", 0),
      0u);
}
