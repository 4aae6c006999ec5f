#include "commands/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "commands/unicode_trim.hpp"

namespace tallyhub::commands {
namespace {

// What a kind of text may hold besides printable characters.
enum class TextKind {
  kLine,       // a name or a title: one line, shown inside other text
  kParagraph,  // a note or an address: tabs and line breaks of a pasted table or letter
  kPath,       // a folder path: whatever the file system takes but control characters
};

// Embeddings, overrides and isolates: one left open in a name turns the text after it around
// (a window title, a row of a list). The marks (U+200E, U+200F, U+061C) close nothing and stay.
bool is_bidi_control(UChar32 c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// Invisible characters that carry hidden text or markup inside a name: the tag characters (a
// hidden language tag, or a message spelled out of sight) and the interlinear annotation marks,
// which hide the text between them. Noncharacters (U+FFFE among them) are no text at all.
bool is_hidden_markup(UChar32 c) {
  return (c >= 0xE0000 && c <= 0xE007F) || (c >= 0xFFF9 && c <= 0xFFFB) ||
         u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT);
}

bool allowed(UChar32 c, TextKind kind) {
  if (c < 0) return false;  // not UTF-8: the JSON reader lets none through, a caller might
  if (u_charType(c) == U_CONTROL_CHAR) return kind == TextKind::kParagraph && (c == '\t' || c == '\n' || c == '\r');
  if (kind == TextKind::kLine) return !is_bidi_control(c) && c != 0x2028 && c != 0x2029 && !is_hidden_markup(c);
  return true;
}

Result<std::string> bounded_text(std::string_view text, std::string_view label, size_t max_length, TextKind kind) {
  std::string trimmed = trim_unicode(text);
  const auto* s = reinterpret_cast<const uint8_t*>(trimmed.data());
  const auto length = static_cast<int32_t>(trimmed.size());
  size_t count = 0;
  for (int32_t i = 0; i < length; ++count) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (!allowed(c, kind)) return Err{std::string(label) + " نباید نویسهٔ کنترلی داشته باشد"};
  }
  if (count > max_length)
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

bool has_visible_character(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0 || u_isUWhiteSpace(c) || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
    // A combining mark shows only on a letter before it: marks alone are no name.
    if ((U_GET_GC_MASK(c) & (U_GC_CC_MASK | U_GC_CF_MASK | U_GC_M_MASK)) != 0) continue;
    return true;
  }
  return false;
}

Result<std::string> name_text(std::string_view text, std::string_view label) {
  return bounded_text(text, label, kMaxNameLength, TextKind::kLine);
}

Result<std::string> note_text(std::string_view text, std::string_view label) {
  return bounded_text(text, label, kMaxNoteLength, TextKind::kParagraph);
}

Result<std::string> path_text(std::string_view text, std::string_view label) {
  return bounded_text(text, label, kMaxPathLength, TextKind::kPath);
}

Result<std::string> required_text(std::string_view text, std::string_view label) {
  TH_TRY(std::string trimmed, name_text(text, label));
  if (!has_visible_character(trimmed)) return Err{required_text_message(label)};
  return trimmed;
}

}  // namespace tallyhub::commands
