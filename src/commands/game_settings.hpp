#pragma once
// The venue's game and billing settings: one record stored as compact JSON under
// club_settings.game_settings; every missing key reads as its default.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/args.hpp"
#include "commands/json.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

struct GameSettings {
  int64_t rounding_step = 1000;
  std::string rounding_mode = "up";
  int64_t warning_minutes = 5;
  std::string alarm_tone = "voice";
  std::string alarm_voice = "male";
  int64_t alarm_repeat = 3;
  int64_t alarm_volume = 80;
  int64_t birthday_discount_percent = 10;
  bool prepay_by_default = false;
  int64_t rental_grace_minutes = 60;

  bool operator==(const GameSettings&) const = default;
};

// Upper bounds of the values set_game_settings stores. A step of a billion toman is far above any
// bill of a venue and keeps total + step inside 64 bits; a year of minutes and a thousand
// repeats are past any use while keeping the page's time arithmetic exact.
inline constexpr int64_t kMaxRoundingStep = 1'000'000'000;
inline constexpr int64_t kMaxSettingMinutes = 525'600;
inline constexpr int64_t kMaxAlarmRepeat = 1'000;
// The alarm tones the board plays.
inline constexpr std::array<std::string_view, 6> kAlarmTones = {"voice", "bell", "beep", "chime", "siren", "arcade"};

GameSettings default_game_settings();
template <class Out>
void describe(Out& out, const GameSettings& s) {
  out("roundingStep", s.rounding_step);
  out("roundingMode", s.rounding_mode);
  out("warningMinutes", s.warning_minutes);
  out("alarmTone", s.alarm_tone);
  out("alarmVoice", s.alarm_voice);
  out("alarmRepeat", s.alarm_repeat);
  out("alarmVolume", s.alarm_volume);
  out("birthdayDiscountPercent", s.birthday_discount_percent);
  out("prepayByDefault", s.prepay_by_default);
  out("rentalGraceMinutes", s.rental_grace_minutes);
}

// Reads a record by the shared rules (object or array form, exact keys, defaults for missing
// keys, strict types). Throws ArgumentError naming `arg_key` and the record «تنظیمات بازی».
GameSettings read_game_settings(const json& value, const std::string& arg_key);

Result<GameSettings> load_game_settings(const db::Connection& conn);
Result<void> store_game_settings(const db::Connection& conn, const GameSettings& settings);
// The refusal of the first rule the record breaks, if any.
Result<void> validate_game_settings(const GameSettings& settings);

}  // namespace tallyhub::commands
