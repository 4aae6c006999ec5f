/*
 * Turns a command's JSON arguments into checked C++ values, throwing ArgumentError at the first
 * value that does not fit. Args looks keys up in the outer object and Record in a nested one; both
 * pass what they find to the same read_ functions, which hold the type and range checks, so a rule
 * changed there applies at both levels. Plain readers demand the key, the _or readers replace an
 * absent key only, and the optional_ readers treat null like an absent key. The two label tables
 * give refusals their Persian names. The one piece of mutable shared state is the trace pointer,
 * which is told of argument lookups and of records as they are built.
 */
#include "commands/args.hpp"

#include <atomic>
#include <limits>
#include <map>

#include "billing/money.hpp"

namespace tallyhub::commands {
namespace {

// Each refusal is one Persian sentence: the field's name, then what it allows.
const std::string kIntegerReason = "باید عدد صحیح باشد";
// Used for whole numbers above the int64_t maximum; the narrower amount and moment limits have
// sentences of their own.
const std::string kTooLargeReason = "بیش از حد بزرگ است";
const std::string kTextReason = "باید متن باشد";
const std::string kFlagReason = "باید بله یا خیر باشد";
const std::string kListReason = "باید فهرست باشد";
// Goes with missing = true in ArgumentError, while the other reasons go with false, so a catcher
// can tell an absent key from a bad value.
const std::string kMissingReason = "ارسال نشده است";
const std::string kMomentReason = "باید زمانی از سال 1970 تا پایان سال 9999 میلادی باشد";

// Not owned: an installed trace has to outlive every read that may still load it. Only the pointer
// is atomic, so a trace used from several threads must guard its own data.
std::atomic<ArgsTrace*> t_trace{nullptr};

std::string sentence(const std::string& subject, const std::string& reason) { return subject + " " + reason; }

// Amounts are toman but for these counts (and a limit, minutes or toman by its kind).
bool is_count(std::string_view key) {
  // These keys only lose the currency word in a bound's message; the numeric limits in read_amount
  // are the same for them.
  return key == "quantity" || key == "stock" || key == "soldQuantity" || key == "limitValue";
}

// What the operator reads for a record or a field; a name missing here is shown as it is.
std::string label_of(const std::map<std::string_view, std::string_view, std::less<>>& labels, std::string_view name) {
  // A name without a label still gives a readable result: "foo" comes back as «foo».
  auto it = labels.find(name);
  return "«" + std::string(it == labels.end() ? name : it->second) + "»";
}

const std::map<std::string_view, std::string_view, std::less<>> kRecordLabels = {
    {"CounterSaleInput", "فروش پیشخوان"},
    {"Customer", "مشتری"},
    {"CustomerLevel", "سطح مشتری"},
    {"Expense", "هزینه"},
    {"GameSettings", "تنظیمات بازی"},
    {"ItemInput", "قلم صورت\u200cحساب"},
    {"PaymentInput", "پرداخت"},
    {"Product", "کالا"},
    {"ProductCategory", "دسته\u200cبندی کالا"},
    {"RentalInput", "کرایه"},
    {"Service", "خدمت"},
    {"SettleInput", "تسویه"},
    {"StartInput", "شروع بازی"},
    {"Station", "ایستگاه"},
    {"StationType", "نوع ایستگاه"},
    {"TariffMode", "حالت بازی"},
};

// One flat table serves the fields of every record and the arguments of the commands, so a key
// reads the same wherever it appears and cannot have a second label for one record. If a key were
// listed twice, the map would keep just one of the entries.
const std::map<std::string_view, std::string_view, std::less<>> kFieldLabels = {
    {"address", "نشانی"},
    {"alarmRepeat", "تکرار زنگ"},
    {"alarmTone", "صدای زنگ"},
    {"alarmVoice", "صدای اعلام"},
    {"alarmVolume", "بلندی صدا"},
    {"amount", "مبلغ"},
    {"applyRounding", "گرد کردن"},
    {"balance", "موجودی کیف پول"},
    {"birthDay", "روز تولد"},
    {"birthMonth", "ماه تولد"},
    {"birthYear", "سال تولد"},
    {"birthdayDiscountPercent", "درصد تخفیف تولد"},
    {"category", "دسته"},
    {"categoryId", "دسته\u200cبندی"},
    {"code", "کد"},
    {"costPrice", "قیمت خرید"},
    {"customerId", "مشتری"},
    {"dates", "تاریخ\u200cها"},
    {"dailyPrice", "کرایه روزانه"},
    {"days", "تعداد روز"},
    {"depositAmount", "مبلغ ودیعه"},
    {"depositApplied", "ودیعه برداشته\u200cشده"},
    {"depositMethod", "روش پرداخت ودیعه"},
    {"depositNote", "یادداشت ودیعه"},
    {"discountAmount", "مبلغ تخفیف"},
    {"discountPercent", "درصد تخفیف"},
    {"firstName", "نام"},
    {"giftAmount", "شارژ هدیه"},
    {"hourlyPrice", "قیمت ساعتی"},
    {"icon", "نماد"},
    {"id", "شناسه"},
    {"items", "اقلام"},
    {"kind", "نوع"},
    {"lastName", "نام خانوادگی"},
    {"lastVisitAt", "آخرین مراجعه"},
    {"leaveDebt", "ثبت بدهی"},
    {"levelDiscountPercent", "درصد تخفیف سطح"},
    {"levelName", "سطح"},
    {"limitKind", "نوع محدودیت"},
    {"limitValue", "مقدار محدودیت"},
    {"method", "روش پرداخت"},
    {"minHours", "حداقل ساعت"},
    {"modeId", "حالت بازی"},
    {"modes", "حالت\u200cهای بازی"},
    {"name", "نام"},
    {"note", "یادداشت"},
    {"number", "شماره"},
    {"payments", "پرداخت\u200cها"},
    {"phone", "تلفن"},
    {"playedSeconds", "زمان بازی"},
    {"prepayByDefault", "پیش\u200cپرداخت"},
    {"price", "قیمت"},
    {"profit", "سود"},
    {"quantity", "تعداد"},
    {"refId", "کالا یا خدمت"},
    {"remind", "یادآوری"},
    {"reminderDismissedAt", "زمان کنار گذاشتن یادآوری"},
    {"rentalDailyPrice", "کرایه روزانه"},
    {"rentalGraceMinutes", "مهلت تحویل کرایه"},
    {"roundingMode", "روش گرد کردن"},
    {"roundingStep", "پله گرد کردن"},
    {"salePrice", "قیمت فروش"},
    {"seriesId", "سری"},
    {"sessionsCount", "تعداد بازی\u200cها"},
    {"settle", "تسویه"},
    {"soldQuantity", "تعداد فروش"},
    {"specialEnabled", "ساعت ویژه"},
    {"specialEndMinute", "پایان ساعت ویژه"},
    {"specialHourlyPrice", "قیمت ساعتی ویژه"},
    {"specialStartMinute", "شروع ساعت ویژه"},
    {"spentAt", "تاریخ هزینه"},
    {"stationCount", "تعداد ایستگاه\u200cها"},
    {"stationId", "ایستگاه"},
    {"stationTypeId", "نوع ایستگاه"},
    {"stock", "موجودی"},
    {"title", "عنوان"},
    {"unitCost", "قیمت خرید واحد"},
    {"waiveOvertime", "بخشیدن اضافه\u200cزمان"},
    {"warningMinutes", "زمان هشدار"},
    // Arguments of the commands themselves.
    {"currentPassword", "رمز کنونی"},
    {"dayStart", "آغاز روز"},
    {"destination", "مقصد پشتیبان"},
    {"filePath", "مسیر"},
    {"following", "ماه\u200cهای بعد"},
    {"from", "آغاز دوره"},
    {"itemId", "قلم صورت\u200cحساب"},
    {"levels", "سطوح مشتری"},
    {"newPassword", "رمز تازه"},
    {"password", "رمز"},
    {"path", "مسیر تصویر"},
    {"paymentId", "پرداخت"},
    {"productId", "کالا"},
    {"sessionId", "صورت\u200cحساب"},
    {"source", "فایل پشتیبان"},
    {"to", "پایان دوره"},
    {"until", "تاریخ یادآوری"},
    {"url", "آدرس"},
};

}  // namespace

// Negating in unsigned arithmetic keeps the lowest int64_t defined: 0 - 2^63 wraps to 2^63,
// whereas -n would overflow. The sign is written apart from the digits, so it never counts towards
// a group.
std::string grouped(int64_t n) {
  const std::string digits = std::to_string(n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n));
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  if (n < 0) out.push_back('-');
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is left. For 1234567 that is at i = 1
    // (six left) and i = 4 (three left), giving 1,234,567. The i > 0 test stops 123456 from
    // starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Replaces whatever trace was installed before; traces are not chained.
void set_args_trace(ArgsTrace* trace) { t_trace.store(trace); }

std::string record_label(std::string_view type_name) { return label_of(kRecordLabels, type_name); }

std::string field_label(std::string_view field) { return label_of(kFieldLabels, field); }

std::string field_where(std::string_view field, std::string_view type_name) {
  return "فیلد " + field_label(field) + " در " + record_label(type_name);
}

// Unlike field_label, a known name comes back without guillemets, so it reads as the plain subject
// of the sentence; only an unlabelled key is quoted.
std::string field_subject(std::string_view field) {
  auto it = kFieldLabels.find(field);
  return it == kFieldLabels.end() ? "«" + std::string(field) + "»" : std::string(it->second);
}

int64_t read_integer(const json& v, const std::string& key, const std::string& where) {
  // is_number_integer is also true for unsigned values, so they are excluded here and
  // range-checked below.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    // Without this test 9223372036854775808 would turn negative in the cast and could pass for an
    // ordinary number.
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
    throw ArgumentError(key, sentence(where, kTooLargeReason), false);
  }
  // Strings, booleans, null and floating-point numbers end here; 5.0 is refused too, since the
  // JSON library holds it as a float.
  throw ArgumentError(key, sentence(where, kIntegerReason), false);
}

std::string read_text(const json& v, const std::string& key, const std::string& where) {
  // No conversion takes place: the number 12 is refused, while an empty string is accepted as
  // text.
  if (v.is_string()) return v.get<std::string>();
  throw ArgumentError(key, sentence(where, kTextReason), false);
}

// The type check runs first, so the bounds see a valid int64_t. Both bounds are inclusive, and
// zero and negative amounts pass; a caller that needs a positive amount must check that itself.
int64_t read_amount(const json& v, const std::string& key, const std::string& where, std::string_view field) {
  const int64_t n = read_integer(v, key, where);
  const std::string unit = is_count(field) ? "" : " تومان";
  if (n > billing::kMaxAmount)
    throw ArgumentError(
        key, sentence(where, "نمی\u200cتواند بیشتر از " + grouped(billing::kMaxAmount) + unit + " باشد"), false);
  if (n < -billing::kMaxAmount)
    throw ArgumentError(
        key, sentence(where, "نمی\u200cتواند کمتر از " + grouped(-billing::kMaxAmount) + unit + " باشد"), false);
  return n;
}

int64_t read_moment(const json& v, const std::string& key, const std::string& where) {
  const int64_t n = read_integer(v, key, where);
  // Both ends are allowed, and one sentence covers either side because it states the whole range.
  if (n < billing::kMinStoredTime || n > billing::kMaxStoredTime)
    throw ArgumentError(key, sentence(where, kMomentReason), false);
  return n;
}

bool read_flag(const json& v, const std::string& key, const std::string& where) {
  // Only JSON true and false count; 0, 1 and "true" are refused.
  if (v.is_boolean()) return v.get<bool>();
  throw ArgumentError(key, sentence(where, kFlagReason), false);
}

Record::Record(const json& value, std::string arg_key, std::string type_name, std::vector<std::string> fields,
               bool allow_array)
    : arg_key_(std::move(arg_key)), type_name_(std::move(type_name)) {
  // Reported before the value is checked, so a trace sees the record's shape even when the value
  // is then refused.
  if (ArgsTrace* trace = t_trace.load()) trace->record(type_name_, fields);
  if (value.is_object()) {
    // A copy, so the record stays usable after the JSON it was read from is gone.
    object_ = value;
    return;
  }
  if (allow_array && value.is_array()) {
    // Bounds fields[i] in the loop below. Only a longer array is refused: with fields a, b, c the
    // array [1, 2] becomes {a: 1, b: 2}, and c then counts as absent, just as in an object without
    // that key.
    if (value.size() > fields.size())
      throw ArgumentError(arg_key_,
                          record_label(type_name_) + " حداکثر " + std::to_string(fields.size()) + " مقدار دارد", false);
    object_ = json::object();
    for (size_t i = 0; i < value.size(); ++i) object_[fields[i]] = value[i];
    return;
  }
  // Reached by null and scalars, and by an array when allow_array is false. The flag is false
  // because the value was there but had the wrong shape.
  throw ArgumentError(arg_key_, record_label(type_name_) + " لازم است", false);
}

std::string Record::where(std::string_view field) const { return field_subject(field); }

// Reports the key of the command argument that holds the record, while the sentence names the
// field. It never returns, which is why the readers below dereference their pointer straight after
// calling it.
void Record::fail(std::string_view field, const std::string& reason, bool missing) const {
  throw ArgumentError(arg_key_, sentence(where(field), reason), missing);
}

// The pointer leads into this record's own copy and is valid only while the record lives
// unchanged.
const json* Record::raw(std::string_view field) const {
  auto it = object_.find(std::string(field));
  return it == object_.end() ? nullptr : &*it;
}

bool Record::has(std::string_view field) const {
  const json* v = raw(field);
  return v && !v->is_null();
}

// An explicit null is present, so it is refused as a non-integer and not as missing. The other
// required readers treat null in the same way.
int64_t Record::integer(std::string_view field) const {
  const json* v = raw(field);
  if (!v) fail(field, kMissingReason, true);
  return read_integer(*v, arg_key_, where(field));
}

int64_t Record::integer_or(std::string_view field, int64_t fallback) const {
  const json* v = raw(field);
  // The fallback stands in for an absent key only; null goes on to the reader and is refused.
  if (!v) return fallback;
  return read_integer(*v, arg_key_, where(field));
}

std::optional<int64_t> Record::optional_integer(std::string_view field) const {
  const json* v = raw(field);
  if (!v || v->is_null()) return std::nullopt;
  return read_integer(*v, arg_key_, where(field));
}

int64_t Record::amount(std::string_view field) const {
  const json* v = raw(field);
  if (!v) fail(field, kMissingReason, true);
  return read_amount(*v, arg_key_, where(field), field);
}

int64_t Record::amount_or(std::string_view field, int64_t fallback) const {
  const json* v = raw(field);
  // The fallback is returned as given, without the bounds check, so the caller answers for its
  // range.
  if (!v) return fallback;
  return read_amount(*v, arg_key_, where(field), field);
}

std::optional<int64_t> Record::optional_amount(std::string_view field) const {
  const json* v = raw(field);
  if (!v || v->is_null()) return std::nullopt;
  return read_amount(*v, arg_key_, where(field), field);
}

int64_t Record::moment(std::string_view field) const {
  const json* v = raw(field);
  if (!v) fail(field, kMissingReason, true);
  return read_moment(*v, arg_key_, where(field));
}

std::optional<int64_t> Record::optional_moment(std::string_view field) const {
  const json* v = raw(field);
  if (!v || v->is_null()) return std::nullopt;
  return read_moment(*v, arg_key_, where(field));
}

std::string Record::text(std::string_view field) const {
  const json* v = raw(field);
  if (!v) fail(field, kMissingReason, true);
  return read_text(*v, arg_key_, where(field));
}

std::string Record::text_or(std::string_view field, std::string fallback) const {
  const json* v = raw(field);
  if (!v) return fallback;
  return read_text(*v, arg_key_, where(field));
}

std::optional<std::string> Record::optional_text(std::string_view field) const {
  const json* v = raw(field);
  if (!v || v->is_null()) return std::nullopt;
  return read_text(*v, arg_key_, where(field));
}

bool Record::flag(std::string_view field) const {
  const json* v = raw(field);
  if (!v) fail(field, kMissingReason, true);
  return read_flag(*v, arg_key_, where(field));
}

bool Record::flag_or(std::string_view field, bool fallback) const {
  const json* v = raw(field);
  if (!v) return fallback;
  return read_flag(*v, arg_key_, where(field));
}

std::vector<int64_t> Record::integer_list_or_empty(std::string_view field) const {
  const json* v = raw(field);
  if (!v) return {};
  // Null is refused here as well; only an absent key gives the empty list.
  if (!v->is_array()) fail(field, kListReason, false);
  std::vector<int64_t> out;
  // One bad element refuses the whole list, and the message names the list's field, not the
  // element's position.
  for (const auto& e : *v) out.push_back(read_integer(e, arg_key_, where(field)));
  return out;
}

std::vector<Record> Record::record_list(std::string_view field, std::string type_name, std::vector<std::string> fields,
                                        bool allow_array) const {
  const json* v = raw(field);
  if (!v) fail(field, kMissingReason, true);
  if (!v->is_array()) fail(field, kListReason, false);
  std::vector<Record> out;
  // The name and field list are copied for each element because the next one needs them again.
  // Elements keep the outer argument's key, so an error deep in a nested list still points at the
  // command argument. An empty array builds no record and so reports none to the trace.
  for (const auto& e : *v) out.emplace_back(e, arg_key_, type_name, fields, allow_array);
  return out;
}

const json* Args::find(const std::string& key) const {
  // Traced before the lookup, so an optional argument that was not sent still counts as read.
  if (ArgsTrace* trace = t_trace.load()) trace->argument(key);
  // Arguments that are not an object behave like an empty one: optional readers return none and
  // required ones report the key missing.
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

const json& Args::require(const std::string& key) const {
  const json* v = find(key);
  // The reason stands alone here, without the subject that Record::fail puts in front; the key
  // travels in the error itself.
  if (!v) throw ArgumentError(key, kMissingReason, true);
  return *v;
}

int64_t Args::integer(const std::string& key) const { return read_integer(require(key), key, field_subject(key)); }

std::optional<int64_t> Args::optional_integer(const std::string& key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return read_integer(*v, key, field_subject(key));
}

// A bound names the argument by its Persian label, as a record's field is named.
int64_t Args::amount(const std::string& key) const { return read_amount(require(key), key, field_subject(key), key); }

std::optional<int64_t> Args::optional_amount(const std::string& key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return read_amount(*v, key, field_subject(key), key);
}

std::vector<int64_t> Args::moment_list(const std::string& key) const {
  const json& v = require(key);
  // An empty array passes and gives an empty vector; a command that needs at least one moment must
  // check for it.
  if (!v.is_array()) throw ArgumentError(key, sentence(field_subject(key), kListReason), false);
  std::vector<int64_t> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(read_moment(e, key, field_subject(key)));
  return out;
}

std::string Args::text(const std::string& key) const { return read_text(require(key), key, field_subject(key)); }

std::optional<std::string> Args::optional_text(const std::string& key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return read_text(*v, key, field_subject(key));
}

bool Args::flag(const std::string& key) const { return read_flag(require(key), key, field_subject(key)); }

// Unlike Record::integer_list_or_empty, an absent key is an error here.
std::vector<int64_t> Args::integer_list(const std::string& key) const {
  const json& v = require(key);
  if (!v.is_array()) throw ArgumentError(key, sentence(field_subject(key), kListReason), false);
  std::vector<int64_t> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(read_integer(e, key, field_subject(key)));
  return out;
}

Record Args::record(const std::string& key, std::string type_name, std::vector<std::string> fields,
                    bool allow_array) const {
  // The Record copies the value, so it may outlive the JSON that this Args refers to.
  return Record(require(key), key, std::move(type_name), std::move(fields), allow_array);
}

std::vector<Record> Args::record_list(const std::string& key, std::string type_name, std::vector<std::string> fields,
                                      bool allow_array) const {
  const json& v = require(key);
  if (!v.is_array()) throw ArgumentError(key, sentence(field_subject(key), kListReason), false);
  std::vector<Record> out;
  out.reserve(v.size());
  for (const auto& e : v) out.emplace_back(e, key, type_name, fields, allow_array);
  return out;
}

}  // namespace tallyhub::commands
