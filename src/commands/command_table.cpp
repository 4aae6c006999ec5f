/*
 * Holds the command and record tables and answers questions about them: exact lookup, the full
 * written form of a command's arguments, and suggestions for a mistyped name. The argument shapes
 * are plain text; parse_shape_list splits them into keys and shapes, and append_expanded looks
 * each shape up among the records and repeats the split one level down. The tables are
 * compile-time constants and the functions keep no state, so pointers and spans into the tables
 * stay valid for the whole run.
 */
#include "commands/command_table.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace tallyhub::commands {
namespace {

// Order matters to nearest_command_names, which lists equally near names in table order. The third
// column is read by parse_shape_list, so it has to keep to quoted keys, colons and shapes without
// commas or braces; {} stands for no arguments.
constexpr CommandEntry kCommands[] = {
    // window and browser
    {"set_window_title", RunOn::Main, R"({"title": text})"},
    {"open_browser_url", RunOn::Main, R"({"url": text})"},
    {"open_file_directory", RunOn::Main, R"({"filePath": text})"},
    // bills, rentals, counter sales, history and the board
    {"get_board", RunOn::Main, R"({"dayStart": integer})"},
    {"get_session", RunOn::Main, R"({"sessionId": integer})"},
    {"start_session", RunOn::Main, R"({"input": StartInput})"},
    {"pause_session", RunOn::Main, R"({"sessionId": integer})"},
    {"resume_session", RunOn::Main, R"({"sessionId": integer})"},
    {"stop_session", RunOn::Main, R"({"sessionId": integer})"},
    {"cancel_session", RunOn::Main, R"({"sessionId": integer})"},
    {"change_session_mode", RunOn::Main, R"({"sessionId": integer, "modeId": integer})"},
    {"transfer_session", RunOn::Main, R"({"sessionId": integer, "stationId": integer, "modeId": integer})"},
    {"update_session_details", RunOn::Main,
     R"({"sessionId": integer, "customerId": integer?, "note": text, "limitKind": text, "limitValue": integer?})"},
    {"add_session_items", RunOn::Main, R"({"sessionId": integer, "items": [ItemInput]})"},
    {"remove_session_item", RunOn::Main, R"({"itemId": integer})"},
    {"add_session_payment", RunOn::Main, R"({"sessionId": integer, "payment": PaymentInput})"},
    {"remove_session_payment", RunOn::Main, R"({"paymentId": integer})"},
    {"quote_settlement", RunOn::Main, R"({"sessionId": integer})"},
    {"settle_session", RunOn::Main, R"({"sessionId": integer, "input": SettleInput})"},
    {"counter_sale", RunOn::Main, R"({"input": CounterSaleInput})"},
    {"start_rental", RunOn::Main, R"({"input": RentalInput})"},
    {"list_session_history", RunOn::Read,
     R"({"from": integer, "to": integer, "customerId": integer?, "stationId": integer?})"},
    // venue records
    {"list_station_types", RunOn::Main, "{}"},
    {"save_station_type", RunOn::Main, R"({"input": StationType})"},
    {"delete_station_type", RunOn::Main, R"({"id": integer})"},
    {"list_stations", RunOn::Main, "{}"},
    {"save_station", RunOn::Main, R"({"input": Station})"},
    {"delete_station", RunOn::Main, R"({"id": integer})"},
    {"list_services", RunOn::Main, "{}"},
    {"save_service", RunOn::Main, R"({"input": Service})"},
    {"delete_service", RunOn::Main, R"({"id": integer})"},
    {"list_product_categories", RunOn::Main, "{}"},
    {"save_product_category", RunOn::Main, R"({"input": ProductCategory})"},
    {"delete_product_category", RunOn::Main, R"({"id": integer})"},
    {"list_products", RunOn::Read, "{}"},
    {"save_product", RunOn::Main, R"({"input": Product})"},
    {"delete_product", RunOn::Main, R"({"id": integer})"},
    {"restock_product", RunOn::Main,
     R"({"productId": integer, "quantity": integer, "unitCost": integer, "note": text})"},
    {"adjust_product_stock", RunOn::Main, R"({"productId": integer, "stock": integer, "note": text})"},
    {"get_data_version", RunOn::Main, "{}"},
    {"list_customers", RunOn::Read, "{}"},
    {"save_customer", RunOn::Main, R"({"input": Customer})"},
    {"delete_customer", RunOn::Main, R"({"id": integer})"},
    {"list_customer_levels", RunOn::Main, "{}"},
    {"save_customer_levels", RunOn::Main, R"({"levels": [CustomerLevel]})"},
    {"list_wallet_transactions", RunOn::Main, R"({"customerId": integer})"},
    {"charge_wallet", RunOn::Main,
     R"({"customerId": integer, "amount": integer, "giftAmount": integer, "method": text, "note": text})"},
    // back office
    {"list_expenses", RunOn::Main, R"({"from": integer, "to": integer})"},
    {"save_expense", RunOn::Main, R"({"input": Expense})"},
    {"add_monthly_expenses", RunOn::Main, R"({"input": Expense, "dates": [integer]})"},
    {"delete_expense", RunOn::Main, R"({"id": integer, "following": flag})"},
    {"list_expense_reminders", RunOn::Main, R"({"until": integer})"},
    {"dismiss_expense_reminder", RunOn::Main, R"({"id": integer})"},
    {"get_finance_rows", RunOn::Read, R"({"from": integer, "to": integer})"},
    {"get_report_details", RunOn::Read, R"({"from": integer, "to": integer})"},
    {"get_station_usage", RunOn::Read, R"({"from": integer, "to": integer})"},
    {"get_game_settings", RunOn::Main, "{}"},
    {"set_game_settings", RunOn::Main, R"({"settings": GameSettings})"},
    {"get_club_data", RunOn::Main, "{}"},
    {"set_club_name", RunOn::Main, R"({"name": text})"},
    {"get_settings_password_status", RunOn::Main, "{}"},
    {"verify_settings_password", RunOn::Hash, R"({"password": text})"},
    {"set_settings_password", RunOn::Hash, R"({"currentPassword": text?, "newPassword": text?})"},
    {"read_custom_background", RunOn::Main, "{}"},
    {"set_custom_background", RunOn::Main, R"({"path": text})"},
    {"clear_custom_background", RunOn::Main, "{}"},
    {"get_backup_setting", RunOn::Main, "{}"},
    {"set_backup_destination", RunOn::Main, R"({"destination": text})"},
    {"list_backup_history", RunOn::Main, "{}"},
    {"reset_database", RunOn::Main, "{}"},
    {"run_backup_now", RunOn::Task, "{}"},
    {"restore_backup", RunOn::Task, R"({"source": text})"},
};

// A shape is expanded when it equals a name here exactly; a name without a row is printed as it
// stands. Records refer to one another by name, as CounterSaleInput does to SettleInput and that
// to PaymentInput, because the parser would cut a nested object short.
constexpr RecordEntry kRecords[] = {
    {"StartInput",
     R"({"stationId": integer, "modeId": integer, "limitKind": text, "limitValue": integer?, "customerId": integer?, "note": text?})"},
    {"RentalInput",
     R"({"stationId": integer, "customerId": integer, "days": integer, "note": text?, "depositAmount": integer?, "depositMethod": text?, "depositNote": text?, "dailyPrice": integer?})"},
    {"ItemInput", R"({"kind": text, "refId": integer, "quantity": integer})"},
    {"PaymentInput", R"({"method": text, "amount": integer})"},
    {"SettleInput",
     R"({"payments": [PaymentInput], "discountAmount": integer, "applyRounding": flag, "leaveDebt": flag, "depositApplied": integer?, "waiveOvertime": flag?})"},
    {"CounterSaleInput", R"({"customerId": integer?, "note": text?, "items": [ItemInput], "settle": SettleInput})"},
    {"StationType",
     R"({"id": integer?, "name": text, "icon": text, "specialEnabled": flag, "specialStartMinute": integer, "specialEndMinute": integer, "modes": [TariffMode], "rentalDailyPrice": integer?, "stationCount": integer?})"},
    {"TariffMode", R"({"id": integer?, "name": text, "hourlyPrice": integer, "specialHourlyPrice": integer})"},
    {"Station",
     R"({"id": integer?, "number": integer, "name": text, "stationTypeId": integer, "rentalDailyPrice": integer?})"},
    {"Service", R"({"id": integer?, "name": text, "price": integer})"},
    {"ProductCategory", R"({"id": integer?, "name": text})"},
    {"Product",
     R"({"id": integer?, "code": integer?, "name": text, "categoryId": integer?, "costPrice": integer, "salePrice": integer, "stock": integer?, "note": text?, "soldQuantity": integer?, "profit": integer?})"},
    {"Customer",
     R"({"id": integer?, "code": integer?, "firstName": text, "lastName": text?, "phone": text?, "birthYear": integer?, "birthMonth": integer?, "birthDay": integer?, "note": text?, "address": text?, "balance": integer?, "playedSeconds": integer?, "sessionsCount": integer?, "lastVisitAt": integer?, "levelName": text?, "levelDiscountPercent": integer?})"},
    {"CustomerLevel", R"({"id": integer?, "name": text, "minHours": integer, "discountPercent": integer})"},
    {"Expense",
     R"({"id": integer?, "title": text, "category": text?, "amount": integer, "spentAt": integer, "note": text?, "seriesId": integer?, "remind": flag?, "reminderDismissedAt": integer?})"},
    {"GameSettings",
     R"({"roundingStep": integer?, "roundingMode": text?, "warningMinutes": integer?, "alarmTone": text?, "alarmVoice": text?, "alarmRepeat": integer?, "alarmVolume": integer?, "birthdayDiscountPercent": integer?, "prepayByDefault": flag?, "rentalGraceMinutes": integer?})"},
};

// Levenshtein distance by bytes, case-sensitive, keeping a single row instead of the whole table.
// After round i, row[j] is the cost of turning the first i bytes of a into the first j of b. For
// "ab" and "ac" the row goes 0 1 2, then 1 0 1, then 2 1 1, so the answer is 1.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous round's row[j - 1], which has already been overwritten by the time column
    // j needs it.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The three choices are dropping a byte of a, adding one of b, or pairing the two, which is
      // free when they are equal and costs 1 when not.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Looks for each underscore-separated word of name anywhere in command, not just as a whole word:
// "station" matches list_stations. Words under 3 bytes are skipped, and with them the empty ones
// that doubled underscores give.
bool shares_a_word(std::string_view name, std::string_view command) {
  size_t start = 0;
  while (start < name.size()) {
    size_t end = name.find('_', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view word = name.substr(start, end - start);
    if (word.size() >= 3 && command.find(word) != std::string_view::npos) return true;
    start = end + 1;
  }
  return false;
}

// Writes one shape, replacing a record's name by its fields and going on into theirs. For
// [ItemInput] it writes the brackets and, between them, {"kind": text, "refId": integer,
// "quantity": integer}. Basic shapes such as integer have no record and are copied.
void append_expanded(std::string& out, std::string_view shape, int depth) {
  if (shape.size() >= 2 && shape.front() == '[' && shape.back() == ']') {
    out += '[';
    append_expanded(out, shape.substr(1, shape.size() - 2), depth);
    out += ']';
    return;
  }
  // Records are opened at depths 0 to 3 and left as bare names from 4 on, so records that referred
  // to each other in a circle would still end. A list adds no depth.
  const RecordEntry* record = depth < 4 ? find_record_entry(shape) : nullptr;
  if (!record) {
    out += shape;
    return;
  }
  out += '{';
  bool first = true;
  for (const FieldShape& f : parse_shape_list(record->fields)) {
    if (!first) out += ", ";
    first = false;
    out += '"' + f.key + "\": ";
    append_expanded(out, f.shape, depth + 1);
    // The parser took the mark off the shape, so it is put back here, behind the whole expansion.
    if (f.optional) out += '?';
  }
  out += '}';
}

}  // namespace

std::span<const CommandEntry> command_entries() { return kCommands; }
std::span<const RecordEntry> record_entries() { return kRecords; }

// Exact, case-sensitive linear search; null when the name is unknown. The first match wins, so a
// repeated name would hide the later row.
const CommandEntry* find_command_entry(std::string_view name) {
  for (const CommandEntry& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

const RecordEntry* find_record_entry(std::string_view name) {
  for (const RecordEntry& r : kRecords)
    if (r.name == name) return &r;
  return nullptr;
}

// Scans from quote to quote. {"id": integer?, "items": [ItemInput]} gives id as an optional
// integer and items as a required [ItemInput]; {} has no quote and gives an empty list. The text
// must be well formed: each key closed by a quote and followed by a colon.
std::vector<FieldShape> parse_shape_list(std::string_view text) {
  std::vector<FieldShape> out;
  size_t i = 0;
  while ((i = text.find('"', i)) != std::string_view::npos) {
    const size_t key_end = text.find('"', i + 1);
    FieldShape f;
    f.key = std::string(text.substr(i + 1, key_end - i - 1));
    size_t j = text.find(':', key_end) + 1;
    while (j < text.size() && text[j] == ' ') ++j;
    // The shape runs to the next comma or closing brace, so a list in brackets stays whole while
    // an inline object would not.
    size_t end = j;
    while (end < text.size() && text[end] != ',' && text[end] != '}') ++end;
    std::string_view shape = text.substr(j, end - j);
    if (!shape.empty() && shape.back() == '?') {
      f.optional = true;
      shape.remove_suffix(1);
    }
    f.shape = std::string(shape);
    out.push_back(std::move(f));
    i = end;
  }
  return out;
}

// The outer braces are written here, because the argument object itself is no record; its fields
// start at depth 0. A command without arguments comes out as its name and {}.
std::string expanded_signature(const CommandEntry& entry) {
  std::string out = std::string(entry.name) + " {";
  bool first = true;
  for (const FieldShape& f : parse_shape_list(entry.arguments)) {
    if (!first) out += ", ";
    first = false;
    out += '"' + f.key + "\": ";
    append_expanded(out, f.shape, 0);
    if (f.optional) out += '?';
  }
  return out + '}';
}

// Scores every command against the lowered name and keeps the near ones. "get_bord" is one edit
// from get_board, which leads; the other get_ commands come in through the shared word and rank
// behind it. An empty name begins every command, so the first count rows of the table come back.
std::vector<std::string> nearest_command_names(std::string_view name, size_t count) {
  std::string lowered(name);
  // The table's names are lower case. The lambda takes unsigned char because std::tolower is
  // undefined for negative values other than EOF.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct Candidate {
    size_t score;
    std::string_view name;
  };
  std::vector<Candidate> candidates;
  for (const CommandEntry& c : kCommands) {
    // For "stop", stop_session is 8 edits away but ends up with 1, since the typed text begins it.
    // The limit below grows with the text: 8 letters allow 2 edits, 12 allow 4.
    size_t distance = edit_distance(lowered, c.name);
    // A name the typed text begins (or that begins it) is as near as one edit.
    if (c.name.starts_with(lowered) || std::string_view(lowered).starts_with(c.name))
      distance = std::min<size_t>(distance, 1);
    // A name a few edits away, or one sharing a word, counts as near.
    if (distance <= std::max<size_t>(2, lowered.size() / 3) || shares_a_word(lowered, c.name))
      candidates.push_back({distance, c.name});
  }
  // Stable, so equal scores keep the table's order: "start" puts start_session before
  // start_rental, both at 1.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
  std::vector<std::string> out;
  for (size_t i = 0; i < candidates.size() && i < count; ++i) out.emplace_back(candidates[i].name);
  return out;
}

}  // namespace tallyhub::commands
