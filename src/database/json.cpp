/*
 * Parses JSON text under stricter rules than the library's and writes compact JSON text by hand.
 * Parsing runs through the library's event callback, which tracks nesting and the keys of open
 * objects, and judges the flags it left once the text is read. The writer appends to one buffer,
 * and comma_, carried from call to call, tells whether the next item needs a separator. Calls must
 * therefore come in document order, with a key before each value of an object, since nothing
 * checks the nesting.
 */
#include "database/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <string>
#include <vector>

namespace tallyhub::db {

Result<json> parse_strict(std::string_view text) {
  // One set of seen keys per open object, innermost last, so {"a":{"a":1}} passes while
  // {"a":1,"a":2} is a duplicate.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  bool too_deep = false;
  auto callback = [&](int depth, json::parse_event_t event, json& parsed) {
    // The parser itself keeps no call stack, but copying, comparing or writing a value recurses
    // once per level: a deeper text is dropped here, before any value of it is built.
    if (too_deep) return false;
    // depth counts the containers already open around this one: the outermost starts at 0, so 64
    // levels (0 to 63) pass and a start at 64 is refused.
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= static_cast<int>(kMaxJsonDepth)) {
      too_deep = true;
      return false;
    }
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      default:
        break;
    }
    return true;
  };
  json value = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  // Tested first, because rejected values are merely left out: the result can look valid with part
  // of the text gone.
  if (too_deep) return Err{"ساختار JSON بیش از " + std::to_string(kMaxJsonDepth) + " سطح تودرتو است"};
  if (value.is_discarded()) return Err{"متن JSON نامعتبر است"};
  if (duplicate) return Err{"کلید تکراری در JSON"};
  return value;
}

// Indent -1 puts everything on one line; the replace handler writes U+FFFD for broken UTF-8, where
// the default would throw.
std::string dump_compact(const ojson& value) { return value.dump(-1, ' ', false, ojson::error_handler_t::replace); }

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (overlong forms, surrogates and code
// points past U+10FFFF are not), or 0.
size_t utf8_sequence(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = at(i);
  const size_t left = s.size() - i;
  const auto tail = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
  // C0 and C1 could only begin overlong forms, so two-byte leads start at C2. The length is tested
  // before the tail, so nothing past the end is read.
  if (b >= 0xC2 && b <= 0xDF) return left >= 2 && tail(i + 1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (left < 3 || !tail(i + 1) || !tail(i + 2)) return 0;
    const unsigned char b1 = at(i + 1);
    if (b == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b == 0xED && b1 >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (left < 4 || !tail(i + 1) || !tail(i + 2) || !tail(i + 3)) return 0;
    const unsigned char b1 = at(i + 1);
    if (b == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b == 0xF4 && b1 >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

// For [1,2], begin_array clears the flag, 1 goes out bare and sets it, and 2 then gets its comma.
void JsonWriter::before_value() {
  if (comma_) out_ += ',';
  comma_ = true;
}

void JsonWriter::reserve_more(size_t more) {
  // Callers may pass a rough estimate, so one request adds at most 268,435,456 bytes; longer text
  // still grows the buffer as usual.
  constexpr size_t kBound = size_t{256} << 20;
  out_.reserve(out_.size() + std::min(more, kBound));
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void JsonWriter::integer(int64_t v) {
  before_value();
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room.
  std::array<char, 24> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), v).ptr;
  out_.append(digits.data(), end);
}

void JsonWriter::wide_integer(__int128 v) {
  before_value();
  out_ += decimal_text(v);
}

void JsonWriter::unsigned_integer(uint64_t v) {
  before_value();
  std::array<char, 24> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), v).ptr;
  out_.append(digits.data(), end);
}

void JsonWriter::string(std::string_view v) {
  before_value();
  // Taken after before_value, so the fallback's resize keeps the comma and drops only this text's
  // own bytes.
  const size_t start = out_.size();
  out_ += '"';
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < v.size();) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c >= 0x80) {
      const size_t n = utf8_sequence(v, i);
      if (n == 0) {
        // Broken UTF-8 is rare: the library's own replacement rules write such a text, so it
        // stays what the tree would print.
        out_.resize(start);
        out_ += dump_compact(ojson(std::string(v)));
        return;
      }
      i += n;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    // Bytes that need no escape are copied in runs: in ab"c the quote at 2 flushes ab, run becomes
    // 3, and the append after the loop adds c.
    out_.append(v.data() + run, i - run);
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 15];
      }
    }
    run = ++i;
  }
  out_.append(v.data() + run, v.size() - run);
  out_ += '"';
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  comma_ = false;
}

// k is written unescaped, so it must hold no quote, backslash or control character. Clearing the
// flag keeps a comma from following the colon.
void JsonWriter::key(std::string_view k) {
  if (comma_) out_ += ',';
  out_ += '"';
  out_ += k;
  out_ += "\":";
  comma_ = false;
}

// The closed object counts as a written value of its container, so a following sibling gets a
// comma even when the object was empty.
void JsonWriter::end_object() {
  out_ += '}';
  comma_ = true;
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  comma_ = false;
}

void JsonWriter::end_array() {
  out_ += ']';
  comma_ = true;
}

}  // namespace tallyhub::db
