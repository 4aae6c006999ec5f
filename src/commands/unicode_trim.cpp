/*
 * Narrows a UTF-8 view from both ends by whole code points and returns a slice of the caller's
 * bytes, which must outlive it.
 */
#include "commands/unicode_trim.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tallyhub::commands {

std::string_view trim_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    // Moves only past a confirmed blank, so the character that stops the scan is kept.
    begin = next;
  }
  int32_t end = length;
  // All-blank text leaves begin at length, which skips this loop and yields an empty view.
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

}  // namespace tallyhub::commands
