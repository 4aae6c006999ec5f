#include "commands/restore_checks.hpp"

#include <sqlite3.h>

#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "commands/text.hpp"
#include "core/bounds.hpp"

namespace tallyhub::commands {
namespace {

using K = StoredKind;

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
  return table;
}

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

struct Range {
  int64_t low;
  int64_t high;
};

Range range_of(StoredKind kind) {
  switch (kind) {
    case K::id:
      return {1, kInt64Max};
    case K::flag:
      return {0, 1};
    case K::moment:
      return {kMinStoredTime, kMaxStoredTime};
    case K::amount:
      return {-kMaxAmount, kMaxAmount};
    case K::code:
      return {1, kMaxCode};
    case K::position:
      return {-kMaxAmount, kMaxAmount};
    case K::count:
      return {0, kInt64Max};
    case K::minute:
      return {0, 1439};
    case K::seconds:
      return {0, kMaxStoredTime};
    case K::days:
      return {1, kMaxAmount};
    case K::month:
      return {1, 12};
    case K::day:
      return {1, 31};
    case K::percent:
      return {0, 100};
    default:
      return {kInt64Min, kInt64Max};
  }
}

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
      return false;
    }
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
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
      if (setting_key == "backup_destination") return kMaxPathLength;
      if (setting_key == "club_name") return kMaxNameLength;
      return std::numeric_limits<size_t>::max();
    case K::logged:
      return 2 * kMaxPathLength;
    default:
      return std::numeric_limits<size_t>::max();
  }
}

constexpr std::string_view kThisText = "این متن";

// Why a stored text is not one the commands store, or nothing when it is.
std::optional<std::string> text_fault(StoredKind kind, std::string_view value, std::string_view setting_key) {
  size_t characters = 0;
  if (!utf8_characters(value, characters)) return std::string("این متن نویسه\u200cهای نامعتبر دارد");
  const size_t most = longest(kind, setting_key);
  if (characters > most)
    return std::string(kThisText) + " نمی\u200cتواند بیش از " + std::to_string(most) + " نویسه باشد";
  Result<std::string> ruled = std::string(value);
  if (kind == K::name || (kind == K::setting && most == kMaxNameLength)) {
    ruled = name_text(value, kThisText);
  } else if (kind == K::note) {
    ruled = note_text(value, kThisText);
  } else if (kind == K::setting && most == kMaxPathLength) {
    ruled = path_text(value, kThisText);
  } else if (value.find('\0') != std::string_view::npos) {
    return std::string(kThisText) + " نباید نویسهٔ کنترلی داشته باشد";
  }
  if (!ruled) return ruled.error();
  return std::nullopt;
}

std::string where(std::string_view table, std::string_view column, int64_t rowid) {
  return "ستون «" + std::string(column) + "» در ردیف " + std::to_string(rowid) + " از جدول " +
         std::string(table_label(table));
}

constexpr std::string_view kNotRestored = " و بازیابی نمی\u200cشود";

// The first fault of each sort, reported in this order whatever the order of the tables.
struct Faults {
  std::optional<std::string> storage;
  std::optional<std::string> moment;
  std::optional<std::string> amount;
  std::optional<std::string> bound;
  std::optional<std::string> text;
  std::optional<std::string> first() const {
    for (const auto* f : {&storage, &moment, &amount, &bound, &text})
      if (*f) return *f;
    return std::nullopt;
  }
};

void note_fault(std::optional<std::string>& slot, std::string sentence) {
  if (!slot) slot = std::move(sentence);
}

struct TableColumn {
  std::string name;
  StoredKind kind;
  bool not_null;
};

Result<std::vector<std::string>> table_names(const db::Connection& conn) {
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

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

Result<void> scan_table(const db::Connection& conn, const std::string& table, Faults& faults) {
  TH_TRY(const std::vector<TableColumn> columns, columns_of(conn, table));
  std::string sql = "SELECT rowid";
  int key_column = -1;
  for (size_t i = 0; i < columns.size(); ++i) {
    sql += ", " + quoted(columns[i].name);
    if (table == "club_settings" && columns[i].name == "key") key_column = static_cast<int>(i) + 1;
  }
  sql += " FROM " + quoted(table);
  TH_TRY(db::Statement st, conn.prepare(sql));
  sqlite3_stmt* raw = st.handle();
  while (true) {
    TH_TRY(bool row, st.step());
    if (!row) return ok();
    const int64_t rowid = sqlite3_column_int64(raw, 0);
    std::string_view key;
    if (key_column > 0 && sqlite3_column_type(raw, key_column) == SQLITE_TEXT)
      key = std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(raw, key_column)),
                             static_cast<size_t>(sqlite3_column_bytes(raw, key_column)));
    for (size_t i = 0; i < columns.size(); ++i) {
      const TableColumn& c = columns[i];
      const int col = static_cast<int>(i) + 1;
      const int type = sqlite3_column_type(raw, col);
      if (type == SQLITE_NULL && !c.not_null) continue;
      const bool text = is_text_kind(c.kind);
      if (type != (text ? SQLITE_TEXT : SQLITE_INTEGER)) {
        note_fault(faults.storage, "در نسخه پشتیبان، " + where(table, c.name, rowid) +
                                       (text ? " متن نیست" : " عدد صحیح نیست") + std::string(kNotRestored));
        continue;
      }
      if (text) {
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

// For a settled bill the payments and the debt left make up its total: the day's figures and
// the customer's debt are read from these, each on its own.
Result<std::optional<std::string>> settled_bill_fault(const db::Connection& conn) {
  std::unordered_map<int64_t, __int128> paid;
  {
    TH_TRY(db::Statement st, conn.prepare("SELECT session_id, amount FROM payments"));
    while (true) {
      TH_TRY(bool row, st.step());
      if (!row) break;
      paid[st.int64(0)] += st.int64(1);
    }
  }
  TH_TRY(db::Statement st, conn.prepare("SELECT id, total_amount, debt_amount FROM sessions "
                                        "WHERE status = 'settled' ORDER BY id"));
  while (true) {
    TH_TRY(bool row, st.step());
    if (!row) return std::optional<std::string>();
    const int64_t id = st.int64(0);
    const int64_t total = st.int64(1);
    const int64_t debt = st.int64(2);
    const auto found = paid.find(id);
    const __int128 payments = found == paid.end() ? 0 : found->second;
    if (debt < 0 || payments + debt != total)
      return std::optional<std::string>("در نسخه پشتیبان، پرداخت\u200cها و بدهی صورت\u200cحساب تسویه\u200cشده شماره " +
                                        std::to_string(id) + " با مبلغ کل آن برابر نیست" + std::string(kNotRestored));
  }
}

}  // namespace

std::span<const StoredColumn> stored_columns() { return kColumns; }

Result<void> check_stored_values(const db::Connection& conn) {
  // A read that fails on a file that passed the integrity check is damage all the same.
  const auto damaged = [](const auto& r) { return r ? std::optional<Err>() : Err{std::string(kBackupDamaged)}; };
  auto tables = table_names(conn);
  if (auto e = damaged(tables)) return *e;
  Faults faults;
  for (const std::string& table : *tables) {
    auto scanned = scan_table(conn, table, faults);
    if (auto e = damaged(scanned)) return *e;
  }
  if (auto fault = faults.first()) return Err{std::move(*fault)};
  auto bills = settled_bill_fault(conn);
  if (auto e = damaged(bills)) return *e;
  if (*bills) return Err{std::move(**bills)};
  return ok();
}

}  // namespace tallyhub::commands
