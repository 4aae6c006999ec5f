/*
 * Decides whether the rows of a backup are values the commands could have stored, and answers with
 * one Persian sentence for the operator when they are not. check_stored_values drives two passes
 * over one connection. The first walks table by table, looks up the kind of each column in
 * kColumns, tests storage class, range and text, and collects what it finds in a shared Faults.
 * The second runs only when the first found nothing, because its sums and comparisons between rows
 * lean on the types and ranges already established. Throughout, a failed read travels as an Err
 * and a bad value as a filled optional, and the two meet only at the end.
 */
#include "commands/restore_checks.hpp"

#include <sqlite3.h>

#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "billing/bill.hpp"
#include "billing/money.hpp"
#include "commands/args.hpp"
#include "commands/bills.hpp"
#include "commands/game_settings.hpp"
#include "commands/json.hpp"
#include "commands/text.hpp"
#include "core/bounds.hpp"

namespace tallyhub::commands {
namespace {

using K = StoredKind;

// The kind given here decides the storage class, range and text rule a column is held to.
// columns_of refuses a column that has no entry, so a migration that adds a column needs a line
// here too, or backups with that column cannot be restored. The pair of table and column is the
// key, as the same column name can have different kinds: name is repeated across tables, and kind
// or note could differ between them.
constexpr StoredColumn kColumns[] = {
    {"backup_history", "id", K::id},
    {"backup_history", "destination", K::logged},
    {"backup_history", "created_at", K::moment},
    {"backup_history", "success", K::flag},
    {"backup_history", "message", K::logged},
    {"club_settings", "key", K::name},
    {"club_settings", "value", K::setting},
    {"customer_levels", "id", K::id},
    {"customer_levels", "name", K::name},
    {"customer_levels", "min_hours", K::count},
    {"customer_levels", "discount_percent", K::percent},
    {"customers", "id", K::id},
    {"customers", "code", K::code},
    {"customers", "first_name", K::name},
    {"customers", "last_name", K::name},
    {"customers", "phone", K::name},
    {"customers", "birth_year", K::year},
    {"customers", "birth_month", K::month},
    {"customers", "birth_day", K::day},
    {"customers", "note", K::note},
    {"customers", "active", K::flag},
    {"customers", "created_at", K::moment},
    {"customers", "address", K::note},
    {"expenses", "id", K::id},
    {"expenses", "title", K::name},
    {"expenses", "category", K::name},
    {"expenses", "amount", K::amount},
    {"expenses", "spent_at", K::moment},
    {"expenses", "note", K::note},
    {"expenses", "created_at", K::moment},
    {"expenses", "series_id", K::id},
    {"expenses", "remind", K::flag},
    {"expenses", "reminder_dismissed_at", K::moment},
    {"payments", "id", K::id},
    {"payments", "session_id", K::id},
    {"payments", "method", K::word},
    {"payments", "amount", K::amount},
    {"payments", "created_at", K::moment},
    {"product_categories", "id", K::id},
    {"product_categories", "name", K::name},
    {"product_categories", "sort_order", K::position},
    {"product_categories", "active", K::flag},
    {"products", "id", K::id},
    {"products", "code", K::code},
    {"products", "name", K::name},
    {"products", "category_id", K::id},
    {"products", "cost_price", K::amount},
    {"products", "sale_price", K::amount},
    {"products", "stock", K::amount},
    {"products", "note", K::note},
    {"products", "active", K::flag},
    {"products", "created_at", K::moment},
    {"schema_migrations", "version", K::id},
    {"schema_migrations", "applied_at", K::moment},
    {"services", "id", K::id},
    {"services", "name", K::name},
    {"services", "price", K::amount},
    {"services", "sort_order", K::position},
    {"services", "active", K::flag},
    {"session_items", "id", K::id},
    {"session_items", "session_id", K::id},
    {"session_items", "kind", K::word},
    {"session_items", "product_id", K::id},
    {"session_items", "service_id", K::id},
    {"session_items", "name", K::name},
    {"session_items", "unit_price", K::amount},
    {"session_items", "unit_cost", K::amount},
    {"session_items", "quantity", K::amount},
    {"session_items", "created_at", K::moment},
    {"session_segments", "id", K::id},
    {"session_segments", "session_id", K::id},
    {"session_segments", "station_id", K::id},
    {"session_segments", "station_name", K::name},
    {"session_segments", "tariff_mode_id", K::id},
    {"session_segments", "mode_name", K::name},
    {"session_segments", "hourly_price", K::amount},
    {"session_segments", "special_hourly_price", K::amount},
    {"session_segments", "special_enabled", K::flag},
    {"session_segments", "special_start_minute", K::minute},
    {"session_segments", "special_end_minute", K::minute},
    {"session_segments", "started_at", K::moment},
    {"session_segments", "ended_at", K::moment},
    {"sessions", "id", K::id},
    {"sessions", "station_id", K::id},
    {"sessions", "customer_id", K::id},
    {"sessions", "status", K::word},
    {"sessions", "limit_kind", K::word},
    {"sessions", "limit_value", K::amount},
    {"sessions", "note", K::note},
    {"sessions", "started_at", K::moment},
    {"sessions", "stopped_at", K::moment},
    {"sessions", "settled_at", K::moment},
    {"sessions", "play_seconds", K::seconds},
    {"sessions", "play_amount", K::amount},
    {"sessions", "products_amount", K::amount},
    {"sessions", "services_amount", K::amount},
    {"sessions", "discount_amount", K::amount},
    {"sessions", "rounding_amount", K::amount},
    {"sessions", "total_amount", K::amount},
    {"sessions", "debt_amount", K::amount},
    {"sessions", "created_at", K::moment},
    {"sessions", "kind", K::word},
    {"sessions", "rental_days", K::days},
    {"sessions", "rental_daily_price", K::amount},
    {"sessions", "rental_amount", K::amount},
    {"sessions", "deposit_amount", K::amount},
    {"sessions", "deposit_method", K::word},
    {"sessions", "deposit_note", K::note},
    {"sessions", "deposit_applied", K::amount},
    {"station_types", "id", K::id},
    {"station_types", "name", K::name},
    {"station_types", "icon", K::name},
    {"station_types", "sort_order", K::position},
    {"station_types", "special_enabled", K::flag},
    {"station_types", "special_start_minute", K::minute},
    {"station_types", "special_end_minute", K::minute},
    {"station_types", "active", K::flag},
    {"station_types", "created_at", K::moment},
    {"station_types", "rental_daily_price", K::amount},
    {"stations", "id", K::id},
    {"stations", "number", K::count},
    {"stations", "name", K::name},
    {"stations", "station_type_id", K::id},
    {"stations", "active", K::flag},
    {"stations", "created_at", K::moment},
    {"stations", "rental_daily_price", K::amount},
    {"stock_movements", "id", K::id},
    {"stock_movements", "product_id", K::id},
    {"stock_movements", "quantity", K::amount},
    {"stock_movements", "unit_cost", K::amount},
    {"stock_movements", "kind", K::word},
    {"stock_movements", "session_id", K::id},
    {"stock_movements", "note", K::note},
    {"stock_movements", "created_at", K::moment},
    {"tariff_modes", "id", K::id},
    {"tariff_modes", "station_type_id", K::id},
    {"tariff_modes", "name", K::name},
    {"tariff_modes", "hourly_price", K::amount},
    {"tariff_modes", "special_hourly_price", K::amount},
    {"tariff_modes", "sort_order", K::position},
    {"tariff_modes", "active", K::flag},
    {"wallet_transactions", "id", K::id},
    {"wallet_transactions", "customer_id", K::id},
    {"wallet_transactions", "amount", K::amount},
    {"wallet_transactions", "kind", K::word},
    {"wallet_transactions", "method", K::word},
    {"wallet_transactions", "session_id", K::id},
    {"wallet_transactions", "note", K::note},
    {"wallet_transactions", "created_at", K::moment},
};

// How a refusal names a table to the operator.
std::string_view table_label(std::string_view table) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"backup_history", "سابقه پشتیبان\u200cها"},
      {"club_settings", "تنظیمات"},
      {"customer_levels", "سطح\u200cهای مشتری"},
      {"customers", "مشتریان"},
      {"expenses", "هزینه\u200cها"},
      {"payments", "پرداخت\u200cها"},
      {"product_categories", "دسته\u200cهای کالا"},
      {"products", "کالاها"},
      {"schema_migrations", "نسخه\u200cهای پایگاه داده"},
      {"services", "خدمات"},
      {"session_items", "اقلام صورت\u200cحساب\u200cها"},
      {"session_segments", "بازه\u200cهای بازی"},
      {"sessions", "صورت\u200cحساب\u200cها"},
      {"station_types", "نوع\u200cهای ایستگاه"},
      {"stations", "ایستگاه\u200cها"},
      {"stock_movements", "گردش موجودی"},
      {"tariff_modes", "تعرفه\u200cها"},
      {"wallet_transactions", "تراکنش\u200cهای کیف پول"},
  };
  for (const auto& [name, label] : kLabels)
    if (name == table) return label;
  // A table without a label is named by its SQL name, so a refusal still points somewhere. The
  // view returned then refers to the caller's own string and must not outlive it.
  return table;
}

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// Both ends belong to the range, so {0, 1} accepts 0 and 1 and nothing else.
struct Range {
  int64_t low;
  int64_t high;
};

// Meant for the integer kinds: scan_table settles text columns before it asks for a range. A new
// integer kind without a case of its own falls to the default and is not bounded at all.
Range range_of(StoredKind kind) {
  switch (kind) {
    case K::id:
      return {1, kInt64Max};
    case K::flag:
      return {0, 1};
    case K::moment:
      return {kMinStoredTime, kMaxStoredTime};
    // The bound is symmetric because amounts carry a sign: a wallet payment is stored in the
    // ledger as a negative amount, and a stock movement can take goods out.
    case K::amount:
      return {-kMaxAmount, kMaxAmount};
    case K::code:
      return {1, kMaxCode};
    case K::position:
      return {-kMaxAmount, kMaxAmount};
    case K::count:
      return {0, kInt64Max};
    // Minutes are counted from 0, so the last one of a day is 23 * 60 + 59 = 1439; 1440 is
    // refused.
    case K::minute:
      return {0, 1439};
    case K::seconds:
      return {0, kMaxStoredTime};
    case K::days:
      return {1, kMaxAmount};
    case K::month:
      return {1, 12};
    // Each column is judged alone, so day 31 passes here whatever month stands beside it.
    case K::day:
      return {1, 31};
    case K::percent:
      return {0, 100};
    // The year kind ends up here: any integer passes, and only the storage class of the column is
    // checked.
    default:
      return {kInt64Min, kInt64Max};
  }
}

// Decides which storage class scan_table expects. A text kind missing from this list would be
// expected to hold integers, and its good rows would be refused.
bool is_text_kind(StoredKind kind) {
  return kind == K::name || kind == K::note || kind == K::word || kind == K::setting || kind == K::logged;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates), as the JSON the
// pages receive must be; the number of characters is counted on the way.
bool utf8_characters(std::string_view s, size_t& characters) {
  characters = 0;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    // The lead byte tells the length: 0xxxxxxx stands alone, 110xxxxx, 1110xxxx and 11110xxx open
    // sequences of two, three and four bytes. The masks in each branch keep just the payload bits
    // of that byte.
    if (c < 0x80) {
      n = 1;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      n = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4;
      cp = c & 0x07;
    } else {
      // Reached by a continuation byte (10xxxxxx) where a character should start, and by 0xF8 and
      // above, which open no valid sequence.
      return false;
    }
    // A sequence cut off by the end of the text is refused before the loop below reads its missing
    // bytes.
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits. For C3 A9 the lead gives 0x03, and 0x03 << 6 | 0x29
      // makes 0xE9, which is the letter é.
      cp = cp << 6 | (d & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that really needs that many bytes. C0 80
    // decodes to 0 in two bytes, which is below 0x80, and is refused as overlong.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // ED A0 80 passes the length test, as 0xD800 is above 0x800, but falls in the surrogate range
    // and is refused there.
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // Counts code points and not bytes, so a Persian letter of two bytes uses up one character of
    // a limit. A zero-width non-joiner counts as one as well.
    ++characters;
    i += n;
  }
  return true;
}

// The longest text of a kind, in characters, before any trimming.
size_t longest(StoredKind kind, std::string_view setting_key) {
  switch (kind) {
    case K::name:
      return kMaxNameLength;
    case K::note:
      return kMaxNoteLength;
    case K::setting:
      // The settings share one column, so the limit has to come from the key in the same row.
      // These two are free text; other settings have no length limit at this point, and the game
      // settings get their own check in game_settings_fault.
      if (setting_key == "backup_destination") return kMaxPathLength;
      if (setting_key == "club_name") return kMaxNameLength;
      return std::numeric_limits<size_t>::max();
    case K::logged:
      return 2 * kMaxPathLength;
    default:
      // Words have no length limit here. The largest size_t can never be exceeded by a real text,
      // so the comparison in text_fault needs no special case for "unlimited".
      return std::numeric_limits<size_t>::max();
  }
}

constexpr std::string_view kThisText = "این متن";

// Why a stored text is not one the commands store, or nothing when it is.
std::optional<std::string> text_fault(StoredKind kind, std::string_view value, std::string_view setting_key) {
  size_t characters = 0;
  // Encoding comes first: the character count is complete only when the whole text decodes, and
  // the length test below depends on it.
  if (!utf8_characters(value, characters)) return std::string("این متن نویسه\u200cهای نامعتبر دارد");
  const size_t most = longest(kind, setting_key);
  if (characters > most)
    return std::string(kThisText) + " نمی\u200cتواند بیش از " + std::to_string(most) + " نویسه باشد";
  // Starts out as a success, so a kind that goes through none of the rules below passes the test
  // at the end.
  Result<std::string> ruled = std::string(value);
  // A setting is recognised by the limit longest() gave it and not by its key again: the club name
  // takes the name rule, the backup destination the path rule. This works as long as the name and
  // path limits are different numbers and neither equals the unlimited value.
  if (kind == K::name || (kind == K::setting && most == kMaxNameLength)) {
    ruled = name_text(value, kThisText);
  } else if (kind == K::note) {
    ruled = note_text(value, kThisText);
  } else if (kind == K::setting && most == kMaxPathLength) {
    ruled = path_text(value, kThisText);
  } else if (value.find('\0') != std::string_view::npos) {
    return std::string(kThisText) + " نباید نویسهٔ کنترلی داشته باشد";
  }
  // Only the verdict of the rule counts. The text it returns is dropped, and the stored value
  // stays as it is.
  if (!ruled) return ruled.error();
  return std::nullopt;
}

// How a refusal names a column to the operator: by what the pages call it, never by its SQL name.
std::string_view column_label(std::string_view table, std::string_view column) {
  // These pairs must be tested before the shared list. method is listed there with its meaning for
  // payments, and first_name and stopped_at are not listed at all, so without these lines they
  // would show up under their SQL names.
  if (table == "customers" && column == "first_name") return "نام";
  if (table == "sessions" && column == "stopped_at") return "زمان پایان";
  if (table == "wallet_transactions" && column == "method") return "روش شارژ";
  // Looked up by column name alone, so one label serves all tables that use the name. A table that
  // needs another wording gets a line above.
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"id", "شناسه"},
      {"destination", "مسیر"},
      {"created_at", "زمان ثبت"},
      {"success", "موفقیت"},
      {"message", "پیام"},
      {"key", "کلید"},
      {"value", "مقدار"},
      {"name", "نام"},
      {"min_hours", "حداقل ساعت"},
      {"discount_percent", "درصد تخفیف"},
      {"code", "کد"},
      {"last_name", "نام خانوادگی"},
      {"phone", "تلفن"},
      {"birth_year", "سال تولد"},
      {"birth_month", "ماه تولد"},
      {"birth_day", "روز تولد"},
      {"note", "یادداشت"},
      {"active", "فعال"},
      {"address", "نشانی"},
      {"title", "عنوان"},
      {"category", "دسته"},
      {"amount", "مبلغ"},
      {"spent_at", "تاریخ هزینه"},
      {"series_id", "سری هزینه"},
      {"remind", "یادآوری"},
      {"reminder_dismissed_at", "زمان بستن یادآوری"},
      {"session_id", "صورت\u200cحساب"},
      {"method", "روش پرداخت"},
      {"sort_order", "ترتیب"},
      {"category_id", "دسته"},
      {"cost_price", "قیمت خرید"},
      {"sale_price", "قیمت فروش"},
      {"stock", "موجودی"},
      {"version", "نسخه"},
      {"applied_at", "زمان اجرا"},
      {"price", "قیمت"},
      {"kind", "نوع"},
      {"product_id", "کالا"},
      {"service_id", "خدمت"},
      {"unit_price", "قیمت واحد"},
      {"unit_cost", "قیمت خرید واحد"},
      {"quantity", "تعداد"},
      {"station_id", "ایستگاه"},
      {"station_name", "نام ایستگاه"},
      {"tariff_mode_id", "تعرفه"},
      {"mode_name", "نام تعرفه"},
      {"hourly_price", "قیمت ساعتی"},
      {"special_hourly_price", "قیمت ساعتی ساعات ویژه"},
      {"special_enabled", "ساعات ویژه"},
      {"special_start_minute", "شروع ساعات ویژه"},
      {"special_end_minute", "پایان ساعات ویژه"},
      {"started_at", "زمان شروع"},
      {"ended_at", "زمان پایان"},
      {"customer_id", "مشتری"},
      {"status", "وضعیت"},
      {"limit_kind", "نوع محدودیت"},
      {"limit_value", "مقدار محدودیت"},
      {"settled_at", "زمان تسویه"},
      {"play_seconds", "زمان بازی"},
      {"play_amount", "مبلغ بازی"},
      {"products_amount", "مبلغ کالاها"},
      {"services_amount", "مبلغ خدمات"},
      {"discount_amount", "مبلغ تخفیف"},
      {"rounding_amount", "مبلغ گرد کردن"},
      {"total_amount", "مبلغ کل"},
      {"debt_amount", "مبلغ بدهی"},
      {"rental_days", "روزهای کرایه"},
      {"rental_daily_price", "قیمت روزانه کرایه"},
      {"rental_amount", "مبلغ کرایه"},
      {"deposit_amount", "مبلغ ودیعه"},
      {"deposit_method", "روش ودیعه"},
      {"deposit_note", "یادداشت ودیعه"},
      {"deposit_applied", "برداشت از ودیعه"},
      {"icon", "نماد"},
      {"number", "شماره"},
      {"station_type_id", "نوع ایستگاه"},
  };
  for (const auto& [name, label] : kLabels)
    if (name == column) return label;
  // An unlisted column falls back to its SQL name, as a view into the caller's string.
  return column;
}

// Takes the rowid when called through scan_table, and the id column when called from the checks
// that compare rows.
std::string row_of(std::string_view table, int64_t rowid) {
  return "ردیف " + std::to_string(rowid) + " از جدول " + std::string(table_label(table));
}

std::string where(std::string_view table, std::string_view column, int64_t rowid) {
  return "ستون «" + std::string(column_label(table, column)) + "» در " + row_of(table, rowid);
}

// Starts with a space and the word for "and", so it is always joined to the end of a clause and
// cannot stand as a sentence alone.
constexpr std::string_view kNotRestored = " و بازیابی نمی\u200cشود";

// The first fault of each sort, reported in this order whatever the order of the tables.
struct Faults {
  // One slot for each sort of fault, each empty until scan_table meets that sort. The order of the
  // fields matches the order of importance used by first().
  std::optional<std::string> storage;
  std::optional<std::string> moment;
  std::optional<std::string> amount;
  std::optional<std::string> bound;
  std::optional<std::string> text;
  std::optional<std::string> first() const {
    // Goes through the slots by address, so only the sentence that is returned gets copied. A
    // wrong storage class in the last table therefore wins over an overlong text in the first.
    for (const auto* f : {&storage, &moment, &amount, &bound, &text})
      if (*f) return *f;
    return std::nullopt;
  }
};

void note_fault(std::optional<std::string>& slot, std::string sentence) {
  // Later faults of the same sort are dropped, so the slot keeps the one met first, by table name,
  // then row, then column.
  if (!slot) slot = std::move(sentence);
}

// A column as the file declares it, joined with the kind kColumns gives it. not_null decides
// whether a NULL is let through or reported.
struct TableColumn {
  std::string name;
  StoredKind kind;
  bool not_null;
};

Result<std::vector<std::string>> table_names(const db::Connection& conn) {
  // In LIKE an underscore matches any character, so it is escaped to skip just the names that
  // begin with sqlite_, which are SQLite's own tables. Sorting by name makes the first fault
  // reported the same on every run.
  TH_TRY(db::Statement st, conn.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                        "'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
  std::vector<std::string> out;
  while (true) {
    TH_TRY(bool row, st.step());
    if (!row) return out;
    out.push_back(st.text(0));
  }
}

Result<std::vector<TableColumn>> columns_of(const db::Connection& conn, const std::string& table) {
  TH_TRY(db::Statement st, conn.prepare("SELECT name, \"notnull\" FROM pragma_table_info(?1) ORDER BY cid"));
  st.bind(1, table);
  std::vector<TableColumn> out;
  while (true) {
    TH_TRY(bool row, st.step());
    if (!row) return out;
    // The year kind is only a filler: either the loop below replaces it, or the function returns
    // an error before the column is used.
    TableColumn c{st.text(0), K::year, st.int64(1) != 0};
    bool known = false;
    for (const StoredColumn& s : kColumns) {
      if (s.table == table && s.column == c.name) {
        c.kind = s.kind;
        known = true;
      }
    }
    // The schema was compared with our own before; a column we do not know is a fault of ours.
    if (!known) return Err{"ستون " + c.name + " از جدول " + table + " شناخته نیست"};
    out.push_back(std::move(c));
  }
}

// The quotes let a column whose name is also an SQL keyword, such as key, be read as a name.
std::string sql_name(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Bad values go into `faults` and the scan carries on; an error is returned only when the file
// cannot be read or a column is unknown. It cannot stop at the first bad value, since a later row
// may hold a fault of a sort that is reported earlier.
Result<void> scan_table(const db::Connection& conn, const std::string& table, Faults& faults) {
  TH_TRY(const std::vector<TableColumn> columns, columns_of(conn, table));
  // rowid takes result column 0, so columns[i] is found at i + 1 throughout this function.
  std::string sql = "SELECT rowid";
  // Stays -1 in every table but club_settings, where it becomes the result position of the key.
  int key_column = -1;
  for (size_t i = 0; i < columns.size(); ++i) {
    sql += ", " + sql_name(columns[i].name);
    if (table == "club_settings" && columns[i].name == "key") key_column = static_cast<int>(i) + 1;
  }
  sql += " FROM " + sql_name(table);
  TH_TRY(db::Statement st, conn.prepare(sql));
  sqlite3_stmt* raw = st.handle();
  while (true) {
    TH_TRY(bool row, st.step());
    if (!row) return ok();
    const int64_t rowid = sqlite3_column_int64(raw, 0);
    std::string_view key;
    // The key is fetched before the columns are visited, because the limit for value depends on it
    // whatever the column order. The view points into SQLite's current row and is good only until
    // the next step. A key that is not text is left out here and reported as a storage fault when
    // its own column comes up.
    if (key_column > 0 && sqlite3_column_type(raw, key_column) == SQLITE_TEXT)
      key = std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(raw, key_column)),
                             static_cast<size_t>(sqlite3_column_bytes(raw, key_column)));
    for (size_t i = 0; i < columns.size(); ++i) {
      const TableColumn& c = columns[i];
      const int col = static_cast<int>(i) + 1;
      // The type is asked for before any value is read, as SQLite converts silently: the text
      // 'abc' read as an integer would give 0 and pass many ranges.
      const int type = sqlite3_column_type(raw, col);
      // NULL is fine where the column allows it. In a NOT NULL column it goes on to the next test,
      // matches neither text nor integer, and is reported as a storage fault.
      if (type == SQLITE_NULL && !c.not_null) continue;
      const bool text = is_text_kind(c.kind);
      // SQLite's column types are not binding by default, so an integer column can hold a text or
      // a real number. A real is refused even when it is whole, such as 5.0.
      if (type != (text ? SQLITE_TEXT : SQLITE_INTEGER)) {
        note_fault(faults.storage, "در نسخه پشتیبان، " + where(table, c.name, rowid) +
                                       (text ? " متن نیست" : " عدد صحیح نیست") + std::string(kNotRestored));
        continue;
      }
      if (text) {
        // With one text fault already kept, decoding further texts could not change the answer.
        // The numbers and storage classes of the remaining rows are still checked.
        if (faults.text) continue;
        const std::string_view value(reinterpret_cast<const char*>(sqlite3_column_text(raw, col)),
                                     static_cast<size_t>(sqlite3_column_bytes(raw, col)));
        if (auto fault = text_fault(c.kind, value, key))
          note_fault(faults.text, "در نسخه پشتیبان، متن " + where(table, c.name, rowid) + " پذیرفتنی نیست: " + *fault +
                                      "؛ بازیابی نمی\u200cشود");
        continue;
      }
      const int64_t v = sqlite3_column_int64(raw, col);
      const Range r = range_of(c.kind);
      if (v >= r.low && v <= r.high) continue;
      // Times and amounts have fixed sentences that name no row, while the other kinds say which
      // column and row is out of range.
      if (c.kind == K::moment) {
        note_fault(faults.moment, std::string(kStoredTimesOutOfRange));
      } else if (c.kind == K::amount) {
        note_fault(faults.amount, std::string(kStoredAmountsOutOfRange));
      } else {
        note_fault(faults.bound, "در نسخه پشتیبان، مقدار " + where(table, c.name, rowid) + " بیرون از حد مجاز است" +
                                     std::string(kNotRestored));
      }
    }
  }
}

using Fault = std::optional<std::string>;

std::string refusal(std::string_view what) {
  return "در نسخه پشتیبان، " + std::string(what) + std::string(kNotRestored);
}

// Runs `sql` and hands each row to `each`, which answers a fault to stop at.
template <class Each>
Result<Fault> first_fault(const db::Connection& conn, std::string_view sql, Each each) {
  // The answer has three outcomes: an Err when the query cannot be prepared or stepped, an empty
  // Fault when the rows ran out, and a filled one from the first row that `each` objects to. The
  // ORDER BY of the caller decides which row that is.
  TH_TRY(db::Statement st, conn.prepare(sql));
  while (true) {
    TH_TRY(bool row, st.step());
    if (!row) return Fault();
    if (Fault f = each(st)) return f;
  }
}

// Each customer's wallet balance is a sum the commands keep within the bound, as the bills, the
// customers page and every charge read it.
Result<Fault> wallet_fault(const db::Connection& conn) {
  // Stored ids start at 1, which the first pass has checked, so 0 matches no customer. The first
  // row opens a new group, and the balance of 0 tested on the way passes.
  int64_t customer = 0;
  // The sum is kept in 128 bits so that adding up many rows cannot overflow before it is compared
  // with the bound.
  __int128 balance = 0;
  // Captures by reference, so it names the customer whose rows have just been summed. It must be
  // called before `customer` moves on to the next one.
  const auto past_bound = [&] {
    return Fault(refusal("موجودی کیف پول مشتری " + row_of("customers", customer) + " (جمع «" +
                         std::string(column_label("wallet_transactions", "amount")) + "» در جدول " +
                         std::string(table_label("wallet_transactions")) + ") بیرون از حد مجاز است"));
  };
  // The rows have to arrive grouped by customer. Without the ORDER BY a customer could be split
  // into several groups, each tested with only a part of the balance.
  TH_TRY(Fault f, first_fault(conn, "SELECT customer_id, amount FROM wallet_transactions ORDER BY customer_id",
                              [&](const db::Statement& st) -> Fault {
                                if (st.int64(0) != customer) {
                                  // Tested only when the customer changes, so what counts is the
                                  // final balance. A sum that passes the bound midway and comes
                                  // back within it is accepted.
                                  if (!billing::within_amount_bound(balance)) return past_bound();
                                  customer = st.int64(0);
                                  balance = 0;
                                }
                                balance += st.int64(1);
                                return Fault();
                              }));
  if (f) return f;
  // No row follows the last customer to trigger the test in the loop, so that balance is tested
  // here. With an empty table it is 0 and passes.
  if (!billing::within_amount_bound(balance)) return past_bound();
  return Fault();
}

// A product's stock moves only with a movement of the same quantity.
Result<Fault> stock_fault(const db::Connection& conn) {
  std::unordered_map<int64_t, __int128> moved;
  TH_TRY(Fault none,
         first_fault(conn, "SELECT product_id, quantity FROM stock_movements", [&](const db::Statement& st) {
           // A product seen for the first time starts from 0, so the movements can come in any
           // order.
           moved[st.int64(0)] += st.int64(1);
           return Fault();
         }));
  (void)none;
  return first_fault(conn, "SELECT id, stock FROM products ORDER BY id", [&](const db::Statement& st) -> Fault {
    const auto found = moved.find(st.int64(0));
    // A product without movements must have a stock of 0. With movements of +10, -3 and -2 the
    // stored stock has to be 5; a stock of 6 is refused.
    if ((found == moved.end() ? 0 : found->second) == st.int64(1)) return Fault();
    return refusal("«" + std::string(column_label("products", "stock")) + "» در " + row_of("products", st.int64(0)) +
                   " با جمع «" + std::string(column_label("stock_movements", "quantity")) + "» در جدول " +
                   std::string(table_label("stock_movements")) + " برای آن کالا برابر نیست");
  });
}

// A segment closes at or after its start: the commands close it at the later of the two.
Result<Fault> segment_fault(const db::Connection& conn) {
  // The query selects the faulty rows themselves, so the first row it returns is the answer. For
  // an open segment ended_at is NULL, the comparison is then NULL as well, and the row is not
  // selected.
  return first_fault(conn, "SELECT id FROM session_segments WHERE ended_at < started_at ORDER BY id",
                     [](const db::Statement& st) {
                       return Fault(refusal("«" + std::string(column_label("session_segments", "ended_at")) + "» در " +
                                            row_of("session_segments", st.int64(0)) + " پیش از «" +
                                            std::string(column_label("session_segments", "started_at")) + "» آن است"));
                     });
}

// The state of each bill as the commands leave it: a settled bill carries its settling time; a
// bill has at most one open segment, and only while it runs; an open bill at a station plays on
// an active station, and a play bill there has its segments, the running one an open segment.
Result<Fault> bill_state_fault(const db::Connection& conn) {
  const auto bill = [](int64_t id) { return "صورت\u200cحساب " + row_of("sessions", id); };
  // The LEFT JOIN keeps bills that have no station, which an inner join would drop from the check.
  // The two subqueries count all segments of the bill and those still open.
  return first_fault(
      conn,
      "SELECT s.id, s.status, s.kind, s.station_id, t.active, s.settled_at IS NULL, "
      "(SELECT COUNT(*) FROM session_segments g WHERE g.session_id = s.id), "
      "(SELECT COUNT(*) FROM session_segments g WHERE g.session_id = s.id AND g.ended_at IS NULL) "
      "FROM sessions s LEFT JOIN stations t ON t.id = s.station_id ORDER BY s.id",
      [&](const db::Statement& st) -> Fault {
        const int64_t id = st.int64(0);
        const std::string status = st.text(1);
        const bool play_at_station = st.text(2) == "play" && !st.is_null(3);
        const int64_t segments = st.int64(6);
        const int64_t open_segments = st.int64(7);
        const std::string ended(column_label("session_segments", "ended_at"));
        const std::string segments_table(table_label("session_segments"));
        // Column 5 holds the result of the IS NULL test, so a value other than 0 means that the
        // settling time is missing.
        if (status == "settled" && st.int64(5) != 0)
          return refusal(bill(id) + " تسویه شده است ولی «" + std::string(column_label("sessions", "settled_at")) +
                         "» ندارد");
        // This comes before the test for exactly one open segment, so two open segments are
        // refused even on a running bill. After both tests a bill has none open, or one while it
        // runs.
        if (open_segments > 1)
          return refusal(bill(id) + " بیش از یک بازه باز (بی «" + ended + "») در جدول " + segments_table + " دارد");
        if (open_segments == 1 && status != "running")
          return refusal(bill(id) + " در حال اجرا نیست ولی بازه\u200cای باز (بی «" + ended + "») در جدول " +
                         segments_table + " دارد");
        // Bills that are no longer open are done at this point. An old bill may well name a
        // station that has been deactivated since, so the station tests must stay below this line.
        if (!billing::is_open_status(status)) return Fault();
        if (!st.is_null(3) && st.int64(4) == 0)
          return refusal(bill(id) + " باز است ولی ایستگاه آن (" + row_of("stations", st.int64(3)) + ") غیرفعال است");
        if (play_at_station && segments == 0)
          return refusal(bill(id) + " باز است ولی هیچ بازه\u200cای در جدول " + segments_table + " ندارد");
        // Only a running bill needs an open segment. One that is paused or stopped has its
        // segments closed and passes.
        if (play_at_station && status == "running" && open_segments == 0)
          return refusal(bill(id) + " در حال اجراست ولی بازه بازی باز (بی «" + ended + "») در جدول " + segments_table +
                         " ندارد");
        return Fault();
      });
}

// The figures a settled bill stores are the ones its settlement computed: its products and
// services from its items, its total from its parts, and its payments with the debt left make
// up the total (the day's figures and the customer's debt are read from these, each on its own).
Result<Fault> settled_bill_fault(const db::Connection& conn) {
  // What the item and payment rows of one bill add up to, in 128 bits, to be compared with the
  // figures stored in the bill itself.
  struct Sums {
    __int128 products = 0;
    __int128 services = 0;
    __int128 paid = 0;
  };
  std::unordered_map<int64_t, Sums> sums;
  TH_TRY(Fault none,
         first_fault(conn, "SELECT session_id, kind, unit_price, quantity FROM session_items",
                     [&](const db::Statement& st) {
                       // The cast comes before the multiplication, so price times quantity is
                       // computed in 128 bits and not in 64. The line below puts items of kind
                       // product in one sum and items of any other kind in the other.
                       const __int128 line = static_cast<__int128>(st.int64(2)) * st.int64(3);
                       (st.text(1) == "product" ? sums[st.int64(0)].products : sums[st.int64(0)].services) += line;
                       return Fault();
                     }));
  TH_TRY(none, first_fault(conn, "SELECT session_id, amount FROM payments", [&](const db::Statement& st) {
           sums[st.int64(0)].paid += st.int64(1);
           return Fault();
         }));
  (void)none;
  // The sums above were gathered for all bills, but only settled ones are compared. Open bills are
  // computed afresh in open_bill_fault.
  return first_fault(
      conn,
      "SELECT id, play_amount, products_amount, services_amount, rental_amount, discount_amount, rounding_amount, "
      "total_amount, debt_amount FROM sessions WHERE status = 'settled' ORDER BY id",
      [&](const db::Statement& st) -> Fault {
        const int64_t id = st.int64(0);
        const auto found = sums.find(id);
        // A settled bill without items or payments has no entry and is compared with zeros, so its
        // total must equal its debt.
        const Sums s = found == sums.end() ? Sums{} : found->second;
        const auto figure = [&](std::string_view column) {
          return "«" + std::string(column_label("sessions", column)) + "» در " + row_of("sessions", id);
        };
        const std::string items = std::string(table_label("session_items"));
        if (s.products != st.int64(2))
          return refusal(figure("products_amount") + " با جمع کالاهای آن در جدول " + items + " برابر نیست");
        if (s.services != st.int64(3))
          return refusal(figure("services_amount") + " با جمع خدمات آن در جدول " + items + " برابر نیست");
        // The discount is taken off and the rounding is added with its own sign. Play 100,400,
        // products 30,000, discount 10,000 and rounding -400 make 120,000, which total_amount must
        // hold exactly.
        const __int128 parts =
            static_cast<__int128>(st.int64(1)) + st.int64(2) + st.int64(3) + st.int64(4) - st.int64(5) + st.int64(6);
        if (parts != st.int64(7))
          return refusal(figure("total_amount") +
                         " با مبلغ بازی، کالاها، خدمات و کرایه، منهای تخفیف و با گرد کردن، برابر نیست");
        const int64_t debt = st.int64(8);
        // For a total of 120,000, payments of 100,000 need a debt of 20,000. Payments of 130,000
        // with a debt of -10,000 would also add up, so a negative debt is refused separately.
        if (debt < 0 || s.paid + debt != st.int64(7))
          return refusal("پرداخت\u200cها و بدهی صورت\u200cحساب تسویه\u200cشده شماره " + std::to_string(id) +
                         " با مبلغ کل آن برابر نیست");
        return Fault();
      });
}

// A payment from the wallet is taken from the ledger in the same write: each has its ledger row.
Result<Fault> wallet_payment_fault(const db::Connection& conn) {
  // Maps a bill and a signed ledger amount to the number of ledger rows not yet matched to a
  // payment. An ordered map takes the pair as its key without needing a hash for it.
  std::map<std::pair<int64_t, int64_t>, int64_t> ledger;
  TH_TRY(Fault none, first_fault(conn,
                                 "SELECT session_id, amount FROM wallet_transactions "
                                 "WHERE kind = 'payment' AND session_id IS NOT NULL",
                                 [&](const db::Statement& st) {
                                   ++ledger[{st.int64(0), st.int64(1)}];
                                   return Fault();
                                 }));
  (void)none;
  return first_fault(conn, "SELECT id, session_id, amount FROM payments WHERE method = 'wallet' ORDER BY id",
                     [&](const db::Statement& st) -> Fault {
                       // Stored payments are above zero, so the negation cannot overflow.
                       const auto found = ledger.find({st.int64(1), -st.int64(2)});
                       if (found != ledger.end() && found->second > 0) {
                         // Each ledger row answers for one payment. Two wallet payments of 50 on
                         // the same bill need two ledger rows of -50; with a single one, the
                         // second payment is refused.
                         --found->second;
                         return Fault();
                       }
                       return refusal("پرداخت از کیف پول " + row_of("payments", st.int64(0)) + " ردیفی در جدول " +
                                      std::string(table_label("wallet_transactions")) + " ندارد");
                     });
}

// The game settings as their page and the bills read them: a record the settings command would
// store.
Result<Fault> game_settings_fault(const db::Connection& conn) {
  // A database without this key gives no row and therefore no fault.
  return first_fault(
      conn, "SELECT rowid, value FROM club_settings WHERE key = 'game_settings'", [](const db::Statement& st) -> Fault {
        // Collects the reason from whichever step fails: parsing the JSON, reading its fields or
        // validating the record.
        std::optional<std::string> reason;
        auto parsed = parse_strict(st.text(1));
        if (!parsed) {
          reason = parsed.error();
        } else {
          // Parsing and validation report through a Result, but reading the fields throws
          // ArgumentError. It is caught here so that a bad record becomes a refusal and does not
          // escape from the whole check.
          try {
            if (auto valid = validate_game_settings(read_game_settings(*parsed, "game_settings")); !valid)
              reason = valid.error();
          } catch (const ArgumentError& e) {
            reason = e.reason();
          }
        }
        if (!reason) return Fault();
        return Fault("در نسخه پشتیبان، تنظیمات بازی (" + where("club_settings", "value", st.int64(0)) +
                     ") پذیرفتنی نیست: " + *reason + "؛ بازیابی نمی\u200cشود");
      });
}

// Every open bill, left open to the last moment a stored time may hold, still computes, and
// each figure its settlement stores stays within the bound: the board and the settlement can
// take it whenever it is closed.
Result<Fault> open_bill_fault(const db::Connection& conn) {
  // The ids are gathered first, so this query is finished before compute_bill is called for each
  // bill.
  std::vector<int64_t> open;
  TH_TRY(Fault none,
         first_fault(conn, "SELECT id FROM sessions WHERE status IN ('running', 'paused', 'stopped') ORDER BY id",
                     [&](const db::Statement& st) {
                       open.push_back(st.int64(0));
                       return Fault();
                     }));
  (void)none;
  for (const int64_t id : open) {
    // The last storable time stands in for the present, so a bill that is still running is
    // computed at its longest.
    Result<billing::Bill> bill = compute_bill(conn, id, kMaxStoredTime);
    // The order of the conditions matters: the bill may be dereferenced only once it is known to
    // have computed. The first limit that is passed supplies the reason, and the item sums are
    // looked at last.
    Result<void> bounded =
        !bill                                              ? Result<void>(Err{bill.error()})
        : !billing::within_amount_bound(bill->play_amount) ? Result<void>(Err{"مبلغ بازی از حد مجاز بیشتر است"})
        : !billing::within_amount_bound(bill->rental_amount) ? Result<void>(Err{std::string(billing::kRentalTooLarge)})
                                                             : billing::check_item_sums(*bill);
    // Runs only if everything before it held, so an earlier reason is not overwritten.
    if (bounded) bounded = billing::check_paid_sum(*bill);
    if (!bounded)
      return Fault("در نسخه پشتیبان، صورت\u200cحساب باز " + row_of("sessions", id) +
                   " تا پایان سال 9999 در حد مجاز حساب نمی\u200cشود: " + bounded.error() + "؛ بازیابی نمی\u200cشود");
  }
  return Fault();
}

}  // namespace

// The span refers to a constant array that lives as long as the program, so callers may keep it.
std::span<const StoredColumn> stored_columns() { return kColumns; }

// Returns success only when both passes find nothing, and otherwise one sentence, even if the file
// has many faults.
Result<void> check_stored_values(const db::Connection& conn) {
  // A read that fails on a file that passed the integrity check is damage all the same.
  const auto damaged = [](const auto& r) { return r ? std::optional<Err>() : Err{std::string(kBackupDamaged)}; };
  auto tables = table_names(conn);
  if (auto e = damaged(tables)) return *e;
  // Shared by all the tables and looked at only after the last one, so that the sort of a fault
  // decides what is reported and not the name of its table.
  Faults faults;
  for (const std::string& table : *tables) {
    auto scanned = scan_table(conn, table, faults);
    if (auto e = damaged(scanned)) return *e;
  }
  // Must come before the checks below. They compare ids, read flags and add amounts without
  // testing types again, and wallet_fault and the negation in wallet_payment_fault count on values
  // within range.
  if (auto fault = faults.first()) return Err{std::move(*fault)};
  // What the commands keep true together; the wallets come before the bills, which read them.
  for (auto* check : {wallet_fault, stock_fault, segment_fault, bill_state_fault, settled_bill_fault,
                      wallet_payment_fault, game_settings_fault, open_bill_fault}) {
    auto fault = check(conn);
    // Two layers are opened in turn: first whether the check could read its rows at all, then
    // whether it found a fault in them. The first fault ends the loop, so later checks can rely on
    // what the earlier ones established.
    if (auto e = damaged(fault)) return *e;
    if (*fault) return Err{std::move(**fault)};
  }
  return ok();
}

}  // namespace tallyhub::commands
