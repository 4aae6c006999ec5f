/*
 * Reads the columns of one result row with their storage class checked. A mismatch is recorded in
 * the row while the accessor returns zero, an empty text or none, so a mapping runs to its end and
 * the caller must check mismatch() before using what it built.
 */
#include "database/query.hpp"

namespace tallyhub::db {

bool Row::expect(int col, int type, bool null_allowed) const {
  const int stored = st_.column_type(col);
  if (stored == type || (null_allowed && stored == SQLITE_NULL)) return true;
  // Later mismatches don't replace the first; column 0 is reported as 1.
  if (!mismatch_)
    mismatch_ = "ستون " + std::to_string(col + 1) + (type == SQLITE_INTEGER ? " عدد صحیح نیست" : " متن نیست");
  return false;
}

int64_t Row::int64(int col) const { return expect(col, SQLITE_INTEGER, false) ? st_.int64(col) : 0; }

std::optional<int64_t> Row::optional_int64(int col) const {
  if (!expect(col, SQLITE_INTEGER, true)) return std::nullopt;
  return st_.optional_int64(col);
}

WideInt Row::wide(int col) const {
  const int stored = st_.column_type(col);
  if (stored == SQLITE_NULL) return 0;
  if (stored == SQLITE_INTEGER) return st_.int64(col);
  if (stored == SQLITE_TEXT) {
    if (const std::optional<__int128> v = parse_decimal(st_.text(col))) return *v;
  }
  // Only unreadable text, reals and blobs get here, so this call fails and records the mismatch.
  expect(col, SQLITE_INTEGER, false);
  return 0;
}

std::string Row::text(int col) const { return expect(col, SQLITE_TEXT, false) ? st_.text(col) : std::string(); }

std::optional<std::string> Row::optional_text(int col) const {
  if (!expect(col, SQLITE_TEXT, true)) return std::nullopt;
  return st_.optional_text(col);
}

}  // namespace tallyhub::db
