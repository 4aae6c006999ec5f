/*
 * Reads and stores the venue's name, kept in club_settings under the key club_name, and registers
 * the two commands for it. Writing and reading share one default: a name without a visible
 * character is replaced by it before storing, and a missing or blank row gives it on reading. Each
 * call opens its own connection.
 */
#include <string>

#include "commands/modules.hpp"
#include "commands/text.hpp"
#include "commands/unicode_trim.hpp"

namespace tallyhub::commands {
namespace {

struct ClubData {
  std::string club_name;
};

template <class Out>
void describe(Out& out, const ClubData& d) {
  out("clubName", d.club_name);
}

Result<std::string> set_club_name(const db::Database& database, Host& host, std::string_view requested) {
  TH_TRY(std::string name, name_text(requested, "نام برنامه"));
  if (!has_visible_character(name)) name = db::kDefaultClubName;
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  auto st = conn.prepare(
      "INSERT INTO club_settings(key, value) VALUES ('club_name', ?1) "
      "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  // Folds a failed prepare and a failed run into one result, so both get the same context below.
  Result<void> stored = st ? st->bind(1, name).run() : Result<void>(Err{st.error()});
  if (!stored) return Err{db::error_with_context("ذخیره نام برنامه ناموفق بود", stored.error())};
  // Comes after the write, so a failed save leaves the window's title as it was.
  host.set_window_title("main", name);
  return name;
}

Result<ClubData> get_club_data(const db::Database& database) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  auto fail = [](const std::string& e) { return Err{db::error_with_context("خواندن نام مجموعه ناموفق بود", e)}; };
  auto st = conn.prepare("SELECT value FROM club_settings WHERE key='club_name'");
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return ClubData{std::string(db::kDefaultClubName)};
  // SQLite can hold a number or a blob here; such a value is reported as an error, not covered by
  // the default.
  if (st->column_type(0) != SQLITE_TEXT) return fail("مقدار ذخیره‌شده متن نیست");
  std::string stored = st->text(0);
  // Trimming only decides whether the name is blank; the stored text is returned untrimmed.
  if (trim_white_space(stored).empty()) return ClubData{std::string(db::kDefaultClubName)};
  return ClubData{std::move(stored)};
}

}  // namespace

void register_club_commands(Registry& r) {
  r.add("get_club_data", [](const Call& c) -> Result<Reply> {
    TH_TRY(db::Database database, c.database());
    return to_reply(get_club_data(database));
  });
  r.add("set_club_name", [](const Call& c) -> Result<Reply> {
    const std::string name = c.args().text("name");
    TH_TRY(db::Database database, c.database());
    return to_reply(set_club_name(database, c.host(), name));
  });
}

}  // namespace tallyhub::commands
