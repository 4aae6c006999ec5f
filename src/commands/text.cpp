#include "commands/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "commands/unicode_trim.hpp"

namespace tallyhub::commands {

std::string trim_unicode(std::string_view text) { return std::string(trim_white_space(text)); }

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string required_text_message(std::string_view label) { return std::string(label) + " را وارد کنید"; }

Result<std::string> required_text(std::string_view text, std::string_view label) {
  std::string trimmed = trim_unicode(text);
  if (trimmed.empty()) return Err{required_text_message(label)};
  return trimmed;
}

}  // namespace tallyhub::commands
