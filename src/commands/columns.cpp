/*
 * Compares the storage class of each column of a row with a string of kind letters and stops at
 * the first mismatch.
 */
#include "commands/columns.hpp"

namespace tallyhub::commands {

Result<void> expect_columns(const db::Statement& st, std::string_view kinds) {
  for (size_t i = 0; i < kinds.size(); ++i) {
    const int type = st.column_type(static_cast<int>(i));
    const char want = kinds[i];
    bool fits = false;
    switch (want) {
      case 'i':
        fits = type == SQLITE_INTEGER;
        break;
      case 'n':
        fits = type == SQLITE_INTEGER || type == SQLITE_NULL;
        break;
      case 't':
        fits = type == SQLITE_TEXT;
        break;
      case 's':
        fits = type == SQLITE_TEXT || type == SQLITE_NULL;
        break;
      // An unknown letter fits no value, so a mistyped kinds string fails the check.
      default:
        break;
    }
    if (!fits) {
      const bool integer = want == 'i' || want == 'n';
      // Columns are counted from 1 in the message: a mismatch at i = 0 names column 1.
      return Err{"ستون " + std::to_string(i + 1) + (integer ? " عدد صحیح نیست" : " متن نیست")};
    }
  }
  return ok();
}

}  // namespace tallyhub::commands
