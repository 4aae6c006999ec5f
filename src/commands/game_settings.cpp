/*
 * Keeps the settings as one JSON text in the club_settings row keyed game_settings, and reads,
 * replaces and checks that record. Loading separates two kinds of trouble: a failed query or a
 * value that is not text is an error, while a missing row, malformed JSON or a record the reader
 * rejects gives the defaults. Neither loading nor storing applies the range rules, so
 * validate_game_settings has to run before a record is stored, and a loaded one may lie outside
 * the limits.
 */
#include "commands/game_settings.hpp"

#include <algorithm>

#include "database/database.hpp"

namespace tallyhub::commands {
namespace {

// The key list handed to Record; a new setting needs its key here, in read_game_settings and in
// describe.
const std::vector<std::string> kFields = {
    "roundingStep", "roundingMode", "warningMinutes",          "alarmTone",       "alarmVoice",
    "alarmRepeat",  "alarmVolume",  "birthdayDiscountPercent", "prepayByDefault", "rentalGraceMinutes",
};

// The limit itself passes: with most = 1000, 1000 is accepted and 1001 refused. Negative values
// pass too, so the lower bound needs its own check.
Result<void> require_at_most(int64_t value, int64_t most, std::string_view label) {
  if (value > most) return Err{std::string(label) + " نمی\u200cتواند بیشتر از " + std::to_string(most) + " باشد"};
  return ok();
}

}  // namespace

GameSettings default_game_settings() { return GameSettings{}; }

GameSettings read_game_settings(const json& value, const std::string& arg_key) {
  const Record r(value, arg_key, "GameSettings", kFields);
  // Fallbacks come from the struct's own initialisers, so {"alarmVolume":30} yields volume 30 with
  // a warning of 5 minutes and a rounding step of 1000.
  const GameSettings d;
  GameSettings s;
  s.rounding_step = r.integer_or("roundingStep", d.rounding_step);
  s.rounding_mode = r.text_or("roundingMode", d.rounding_mode);
  s.warning_minutes = r.integer_or("warningMinutes", d.warning_minutes);
  s.alarm_tone = r.text_or("alarmTone", d.alarm_tone);
  s.alarm_voice = r.text_or("alarmVoice", d.alarm_voice);
  s.alarm_repeat = r.integer_or("alarmRepeat", d.alarm_repeat);
  s.alarm_volume = r.integer_or("alarmVolume", d.alarm_volume);
  s.birthday_discount_percent = r.integer_or("birthdayDiscountPercent", d.birthday_discount_percent);
  s.prepay_by_default = r.flag_or("prepayByDefault", d.prepay_by_default);
  s.rental_grace_minutes = r.integer_or("rentalGraceMinutes", d.rental_grace_minutes);
  return s;
}

Result<GameSettings> load_game_settings(const db::Connection& conn) {
  constexpr std::string_view kReadFailed = "خواندن تنظیمات ناموفق بود";
  auto st = conn.prepare("SELECT value FROM club_settings WHERE key=?1");
  if (!st) return Err{db::error_with_context(kReadFailed, st.error())};
  st->bind(1, "game_settings");
  auto row = st->step();
  if (!row) return Err{db::error_with_context(kReadFailed, row.error())};
  if (!*row) return default_game_settings();
  // Checked before text() because SQLite would convert a number or blob to text on request. A
  // stored NULL is refused here as well.
  if (st->column_type(0) != SQLITE_TEXT)
    return Err{db::error_with_context(kReadFailed, "مقدار ذخیره\u200cشده متن نیست")};
  auto parsed = parse_strict(st->text(0));
  if (!parsed) return default_game_settings();
  try {
    return read_game_settings(*parsed, "game_settings");
  } catch (const ArgumentError&) {
    // An unreadable stored record falls back to the defaults as a whole.
    return default_game_settings();
  }
}

Result<void> store_game_settings(const db::Connection& conn, const GameSettings& settings) {
  constexpr std::string_view kStoreFailed = "ذخیره تنظیمات ناموفق بود";
  // The upsert replaces the whole value without merging keys, so the caller must pass a complete
  // record.
  auto st = conn.prepare(
      "INSERT INTO club_settings(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  if (!st) return Err{db::error_with_context(kStoreFailed, st.error())};
  st->bind_all("game_settings", json_text(settings));
  auto r = st->run();
  if (!r) return Err{db::error_with_context(kStoreFailed, r.error())};
  return ok();
}

Result<void> validate_game_settings(const GameSettings& s) {
  if (s.rounding_mode != "up" && s.rounding_mode != "down" && s.rounding_mode != "nearest")
    return Err{"روش گرد کردن نامعتبر است"};
  if (s.alarm_voice != "male" && s.alarm_voice != "female") return Err{"صدای اعلام نامعتبر است"};
  // The tones the board can play; a stored unknown name (from an older version) still loads and
  // plays as bell, but none is stored anew.
  if (std::find(kAlarmTones.begin(), kAlarmTones.end(), s.alarm_tone) == kAlarmTones.end())
    return Err{"زنگ پایان زمان باید یکی از صداهای فهرست باشد"};
  // Zero is allowed for these four; together with the upper limits below, the rounding step may
  // run from 0 to 1,000,000,000.
  TH_CHECK(db::require_non_negative(s.rounding_step, "پله گرد کردن"));
  TH_CHECK(db::require_non_negative(s.warning_minutes, "زمان هشدار"));
  TH_CHECK(db::require_non_negative(s.alarm_repeat, "تکرار زنگ"));
  TH_CHECK(db::require_non_negative(s.rental_grace_minutes, "مهلت تحویل کرایه"));
  TH_CHECK(require_at_most(s.rounding_step, kMaxRoundingStep, "پله گرد کردن"));
  TH_CHECK(require_at_most(s.warning_minutes, kMaxSettingMinutes, "زمان هشدار"));
  TH_CHECK(require_at_most(s.alarm_repeat, kMaxAlarmRepeat, "تکرار زنگ"));
  TH_CHECK(require_at_most(s.rental_grace_minutes, kMaxSettingMinutes, "مهلت تحویل کرایه"));
  // One message serves both percentages, so the refusal does not tell which of the two was out of
  // range.
  constexpr std::string_view kPercent = "درصد باید بین 0 تا 100 باشد";
  if (s.birthday_discount_percent < 0 || s.birthday_discount_percent > 100) return Err{std::string(kPercent)};
  if (s.alarm_volume < 0 || s.alarm_volume > 100) return Err{std::string(kPercent)};
  return ok();
}

}  // namespace tallyhub::commands
