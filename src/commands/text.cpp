#include "commands/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "commands/unicode_trim.hpp"

namespace tallyhub::commands {
namespace {

size_t code_points(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

Result<std::string> bounded_text(std::string_view text, std::string_view label, size_t max_length, bool line_breaks) {
  std::string trimmed = trim_unicode(text);
  for (unsigned char c : trimmed) {
    if (c >= 0x20 || (line_breaks && (c == '\n' || c == '\r'))) continue;
    return Err{std::string(label) + " نباید نویسهٔ کنترلی داشته باشد"};
  }
  if (code_points(trimmed) > max_length)
    return Err{std::string(label) + " نمی\u200cتواند بیش از " + std::to_string(max_length) + " نویسه باشد"};
  return trimmed;
}

}  // namespace

std::string trim_unicode(std::string_view text) { return std::string(trim_white_space(text)); }

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string required_text_message(std::string_view label) { return std::string(label) + " را وارد کنید"; }

Result<std::string> name_text(std::string_view text, std::string_view label) {
  return bounded_text(text, label, kMaxNameLength, false);
}

Result<std::string> note_text(std::string_view text, std::string_view label) {
  return bounded_text(text, label, kMaxNoteLength, true);
}

Result<std::string> path_text(std::string_view text, std::string_view label) {
  return bounded_text(text, label, kMaxPathLength, false);
}

Result<std::string> required_text(std::string_view text, std::string_view label) {
  TH_TRY(std::string trimmed, name_text(text, label));
  if (trimmed.empty()) return Err{required_text_message(label)};
  return trimmed;
}

}  // namespace tallyhub::commands
