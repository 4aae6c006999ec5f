#include "commands/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tallyhub::commands {
namespace {

// Length of the leading run of white space, or of the trailing one when `from_end`.
size_t white_run(std::string_view text, bool from_end) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = from_end ? length : 0;
  while (from_end ? i > 0 : i < length) {
    int32_t next = i;
    UChar32 c;
    if (from_end) {
      U8_PREV(s, 0, next, c);
    } else {
      U8_NEXT(s, next, length, c);
    }
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = next;
  }
  return static_cast<size_t>(from_end ? length - i : i);
}

}  // namespace

std::string trim_unicode(std::string_view text) {
  const size_t lead = white_run(text, false);
  if (lead == text.size()) return {};
  const size_t trail = white_run(text, true);
  return std::string(text.substr(lead, text.size() - lead - trail));
}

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
