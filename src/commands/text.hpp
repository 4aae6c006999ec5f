#pragma once
// Text rules shared by every command that stores free text: names, notes and addresses are
// trimmed of Unicode white space, and names that must differ compare by Unicode lower case.
// Every stored text is bounded in length and free of control characters (a NUL beside an
// otherwise equal name would pass as a different one); notes keep their tabs and line breaks.
// Names hold no bidi embedding, override or isolate, nor a line or paragraph separator: they are
// shown inside other text; nor tag characters, interlinear annotation marks or noncharacters,
// which hide text in them. The zero-width non-joiner, which Persian spelling needs, is kept.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tallyhub::commands {

// The text without leading and trailing white space (the Unicode White_Space property, so
// no-break and ideographic spaces go too; zero-width non-joiners stay).
std::string trim_unicode(std::string_view text);

// The full default Unicode lower-case mapping, context rules such as the final sigma included;
// no language tailoring.
std::string unicode_lower(std::string_view text);

// Lengths in characters (code points), after trimming. A name shows on one line; a note or an
// address is a paragraph or two.
inline constexpr size_t kMaxNameLength = 200;
inline constexpr size_t kMaxNoteLength = 4000;
// A folder's path, as long as the system takes one.
inline constexpr size_t kMaxPathLength = 4096;

// A one-line text (a name, a title, a phone number): trimmed, at most kMaxNameLength characters,
// no control character (category Cc), bidi control, line separator, tag character, interlinear
// annotation mark or noncharacter; empty is allowed.
Result<std::string> name_text(std::string_view text, std::string_view label);

// A free text (a note, an address): trimmed, at most kMaxNoteLength characters, no control
// character (category Cc) other than a tab or a line break (LF or CR); empty is allowed.
Result<std::string> note_text(std::string_view text, std::string_view label);

// A stored folder path: trimmed, at most kMaxPathLength characters, no control character (Cc).
Result<std::string> path_text(std::string_view text, std::string_view label);

// "{label} را وارد کنید".
std::string required_text_message(std::string_view label);

// Whether the text holds a character that shows: not white space, not a control or format
// character, not default-ignorable (U+200B, U+FEFF and the joiners show nothing by
// themselves), not a combining mark (which shows only on a letter before it).
bool has_visible_character(std::string_view text);

// The text under the name rules, or the required-text message for `label` when nothing visible
// is left.
Result<std::string> required_text(std::string_view text, std::string_view label);

}  // namespace tallyhub::commands
