#pragma once
// A bill as the operator sees it: the stored row with its segments, items and payments,
// computed for one instant. Open bills are computed afresh; settled bills show their stored
// figures. Nothing here opens a connection or a transaction: the caller owns both.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "billing/tariff.hpp"
#include "core/result.hpp"
#include "database/json.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::billing {

using db::ojson;
using db::to_json;

// Sentences shared by every command that reads or changes a bill.
inline constexpr std::string_view kBillNotFound = "صورت‌حساب پیدا نشد";
inline constexpr std::string_view kBillClosed = "این صورت‌حساب بسته شده است";

// The open statuses; a station holds at most one bill in them.
bool is_open_status(std::string_view status);

// One row of `sessions` as billing reads it (every column but created_at).
struct SessionRow {
  int64_t id = 0;
  std::optional<int64_t> station_id;
  std::optional<int64_t> customer_id;
  std::string status;
  std::string limit_kind;
  std::optional<int64_t> limit_value;
  std::string note;
  int64_t started_at = 0;
  std::optional<int64_t> stopped_at;
  std::optional<int64_t> settled_at;
  int64_t play_seconds = 0;
  int64_t play_amount = 0;
  int64_t products_amount = 0;
  int64_t services_amount = 0;
  int64_t discount_amount = 0;
  int64_t rounding_amount = 0;
  int64_t total_amount = 0;
  int64_t debt_amount = 0;
  std::string kind;
  std::optional<int64_t> rental_days;
  std::optional<int64_t> rental_daily_price;
  int64_t rental_amount = 0;
  int64_t deposit_amount = 0;
  std::optional<std::string> deposit_method;
  std::string deposit_note;
  int64_t deposit_applied = 0;
};

struct BillCustomer {
  int64_t id = 0;
  int64_t code = 0;
  std::string name;
  int64_t balance = 0;
};

struct BillSegment {
  int64_t id = 0;
  int64_t station_id = 0;
  std::string station_name;
  std::optional<int64_t> tariff_mode_id;
  std::string mode_name;
  TariffSpan span;  // prices, window and times of the row; the window is not written to JSON
};

struct BillItem {
  int64_t id = 0;
  std::string kind;
  std::optional<int64_t> product_id;
  std::optional<int64_t> service_id;
  std::string name;
  int64_t unit_price = 0;
  int64_t quantity = 0;
  int64_t created_at = 0;
};

struct BillPayment {
  int64_t id = 0;
  std::string method;
  int64_t amount = 0;
  int64_t created_at = 0;
};

struct BillRental {
  int64_t days = 0;
  int64_t daily_price = 0;
  int64_t due_at = 0;
  int64_t charged_days = 0;
  int64_t late_seconds = 0;
  int64_t deposit_amount = 0;
  std::optional<std::string> deposit_method;
  std::string deposit_note;
  int64_t deposit_applied = 0;
};

struct Bill {
  int64_t id = 0;
  std::string kind;
  std::optional<int64_t> station_id;
  std::optional<BillCustomer> customer;
  std::string status;
  std::string limit_kind;
  std::optional<int64_t> limit_value;
  std::string note;
  int64_t started_at = 0;
  std::optional<int64_t> stopped_at;
  std::optional<int64_t> settled_at;
  std::optional<int64_t> mode_id;
  std::string mode_name;
  int64_t play_seconds = 0;
  int64_t play_amount = 0;
  int64_t current_rate = 0;
  std::optional<int64_t> remaining_seconds;
  int64_t overtime_amount = 0;
  int64_t products_amount = 0;
  int64_t services_amount = 0;
  int64_t rental_amount = 0;
  int64_t discount_amount = 0;
  int64_t rounding_amount = 0;
  int64_t total_amount = 0;
  int64_t debt_amount = 0;
  int64_t paid_amount = 0;
  std::optional<BillRental> rental;
  std::vector<BillSegment> segments;
  std::vector<BillItem> items;
  std::vector<BillPayment> payments;
  int64_t computed_at = 0;

  // The tariff spans of all segments in bill order.
  std::vector<TariffSpan> spans() const;
};

template <class Out>
void describe(Out& out, const BillCustomer& c) {
  out("id", c.id);
  out("code", c.code);
  out("name", c.name);
  out("balance", c.balance);
}

template <class Out>
void describe(Out& out, const BillSegment& s) {
  out("id", s.id);
  out("stationId", s.station_id);
  out("stationName", s.station_name);
  out("tariffModeId", s.tariff_mode_id);
  out("modeName", s.mode_name);
  out("hourlyPrice", s.span.hourly_price);
  out("specialHourlyPrice", s.span.special_hourly_price);
  out("startedAt", s.span.started_at);
  out("endedAt", s.span.ended_at);
}

template <class Out>
void describe(Out& out, const BillItem& i) {
  out("id", i.id);
  out("kind", i.kind);
  out("productId", i.product_id);
  out("serviceId", i.service_id);
  out("name", i.name);
  out("unitPrice", i.unit_price);
  out("quantity", i.quantity);
  out("createdAt", i.created_at);
}

template <class Out>
void describe(Out& out, const BillPayment& p) {
  out("id", p.id);
  out("method", p.method);
  out("amount", p.amount);
  out("createdAt", p.created_at);
}

template <class Out>
void describe(Out& out, const BillRental& r) {
  out("days", r.days);
  out("dailyPrice", r.daily_price);
  out("dueAt", r.due_at);
  out("chargedDays", r.charged_days);
  out("lateSeconds", r.late_seconds);
  out("depositAmount", r.deposit_amount);
  out("depositMethod", r.deposit_method);
  out("depositNote", r.deposit_note);
  out("depositApplied", r.deposit_applied);
}

template <class Out>
void describe(Out& out, const Bill& b) {
  out("id", b.id);
  out("kind", b.kind);
  out("stationId", b.station_id);
  out("customer", b.customer);
  out("status", b.status);
  out("limitKind", b.limit_kind);
  out("limitValue", b.limit_value);
  out("note", b.note);
  out("startedAt", b.started_at);
  out("stoppedAt", b.stopped_at);
  out("settledAt", b.settled_at);
  out("modeId", b.mode_id);
  out("modeName", b.mode_name);
  out("playSeconds", b.play_seconds);
  out("playAmount", b.play_amount);
  out("currentRate", b.current_rate);
  out("remainingSeconds", b.remaining_seconds);
  out("overtimeAmount", b.overtime_amount);
  out("productsAmount", b.products_amount);
  out("servicesAmount", b.services_amount);
  out("rentalAmount", b.rental_amount);
  out("discountAmount", b.discount_amount);
  out("roundingAmount", b.rounding_amount);
  out("totalAmount", b.total_amount);
  out("debtAmount", b.debt_amount);
  out("paidAmount", b.paid_amount);
  out("rental", b.rental);
  out("segments", b.segments);
  out("items", b.items);
  out("payments", b.payments);
  out("computedAt", b.computed_at);
}

// The stored row, "صورت‌حساب پیدا نشد", or the read failure with its context.
Result<SessionRow> load_session_row(const db::Connection& conn, int64_t session_id);

// Rental figures of a rental row at `end`, with the late-return grace in seconds (≥ 0).
// dueAt = start + days × 86 400; every started day after dueAt counts once the grace is passed.
Result<BillRental> rental_figures(const SessionRow& row, int64_t end, int64_t grace_seconds);

// Everything a bill is computed from, as stored: the row, its segments, items and payments, the
// customer with their wallet balance, and for a rental the late-return grace of the game settings.
struct BillRows {
  SessionRow session;
  std::vector<BillSegment> segments;
  std::vector<BillItem> items;
  std::vector<BillPayment> payments;
  std::optional<BillCustomer> customer;
  int64_t rental_grace_minutes = 0;
};

// Whether the bill's figures depend on the rental grace (a rental with its days and price).
bool needs_rental_grace(const SessionRow& row);
// Reads the bill's rows; the grace, which lives in the game settings, is the caller's to fill.
Result<BillRows> load_bill_rows(const db::Connection& conn, int64_t session_id);
// The bill computed for `now` from its rows, without any I/O; an amount past the 64-bit range
// is refused.
Result<Bill> compute_bill(const BillRows& rows, int64_t now);

// The figures a bill stores at settlement keep within kMaxAmount, the bound restore enforces: a
// command that would take one past it is refused with a sentence that names the figure.
inline constexpr std::string_view kProductsTooLarge = "جمع کالاهای صورت\u200cحساب از حد مجاز بیشتر می\u200cشود";
inline constexpr std::string_view kServicesTooLarge = "جمع خدمات صورت\u200cحساب از حد مجاز بیشتر می\u200cشود";
inline constexpr std::string_view kPaidTooLarge = "جمع پرداخت\u200cهای صورت\u200cحساب از حد مجاز بیشتر می\u200cشود";
// Only a tariff priced before its bound can take a bill's play this far: no discount brings it
// back, so the bill can only be cancelled.
inline std::string play_too_large(int64_t session_id) {
  return "مبلغ بازی صورت\u200cحساب شماره " + std::to_string(session_id) +
         " از حد مجاز بیشتر است و تسویه نمی\u200cشود؛ آن را لغو کنید و قیمت تعرفه را در تنظیمات ایستگاه\u200cها اصلاح "
         "کنید";
}
inline constexpr std::string_view kRentalTooLarge = "مبلغ کرایه از حد مجاز بیشتر است";
// The products and the services sums of the bill.
Result<void> check_item_sums(const Bill& bill);
// The sum of the bill's payments.
Result<void> check_paid_sum(const Bill& bill);

// What a bill-changing command needs to know about an open bill.
struct OpenBill {
  std::string status;
  std::optional<int64_t> station_id;
};
// The bill's status and station, or "این صورت‌حساب بسته شده است" for a settled or cancelled one.
Result<OpenBill> require_open_bill(const db::Connection& conn, int64_t session_id);
// Refuses an action that does not apply to a take-home rental: "کرایه بیرون {action} ندارد".
Result<void> refuse_for_rental(const db::Connection& conn, int64_t session_id, std::string_view action);

}  // namespace tallyhub::billing
