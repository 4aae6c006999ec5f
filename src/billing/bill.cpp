/*
 * Reads a bill's rows through the caller's connection and turns them into the figures for one
 * instant. The work is in two steps: load_bill_rows does the queries, then compute_bill works from
 * memory alone, and between them the caller fills in the grace minutes when needs_rental_grace
 * asks for them. Settled bills copy their stored amounts, while bills in other statuses are priced
 * again from segments, items and rental days. The remaining functions are guards for commands:
 * they check sums against the storable bound, or read the row again to refuse a closed bill or a
 * rental.
 */
#include "billing/bill.hpp"

#include <algorithm>

#include "billing/ledger.hpp"
#include "billing/money.hpp"
#include "database/database.hpp"
#include "database/query.hpp"

namespace tallyhub::billing {
namespace {

using db::array_json;
using db::optional_json;

constexpr std::string_view kReadBillFailed = "خواندن صورت‌حساب ناموفق بود";
constexpr std::string_view kReadSegmentsFailed = "خواندن زمان‌های بازی ناموفق بود";
constexpr std::string_view kReadItemsFailed = "خواندن اقلام صورت‌حساب ناموفق بود";
constexpr std::string_view kReadPaymentsFailed = "خواندن پرداخت‌ها ناموفق بود";
constexpr std::string_view kReadCustomerFailed = "خواندن مشتری ناموفق بود";

// An id without a customer row gives an empty optional rather than an error, so the bill still
// loads without its customer.
Result<std::optional<BillCustomer>> read_customer(const db::Connection& conn, int64_t customer_id) {
  TH_TRY(
      std::optional<BillCustomer> c,
      db::query_row(
          conn, kReadCustomerFailed, "SELECT id, code, trim(first_name || ' ' || last_name) FROM customers WHERE id=?1",
          [](const db::Row& r) {
            return BillCustomer{r.int64(0), r.int64(1), r.text(2), 0};
          },
          customer_id));
  if (c) {
    // The balance is set to 0 by the row reader and filled here from the ledger, whose query does
    // not itself check that the customer exists.
    TH_TRY(c->balance, wallet_balance(conn, customer_id));
  }
  return c;
}

// Σ unit price × quantity over the items of one kind, refused rather than wrapped.
Result<int64_t> items_amount(const std::vector<BillItem>& items, std::string_view kind) {
  // For example, 2 × 50 000 and 1 × 30 000 of the same kind give 130 000; items of another kind
  // are skipped, and no match gives 0.
  int64_t sum = 0;
  for (const auto& item : items) {
    if (item.kind != kind) continue;
    TH_TRY(int64_t amount, checked_mul(item.unit_price, item.quantity));
    TH_TRY(sum, checked_add(sum, amount));
  }
  return sum;
}

}  // namespace

bool is_open_status(std::string_view status) {
  return status == "running" || status == "paused" || status == "stopped";
}

// Copies the spans in segment order, which matters to price_within_limit: it spends a time limit
// on the earliest spans first.
std::vector<TariffSpan> Bill::spans() const {
  std::vector<TariffSpan> out;
  out.reserve(segments.size());
  for (const auto& s : segments) out.push_back(s.span);
  return out;
}

namespace {

// Reads by position, so the indexes must stay in step with the column list in load_session_row; a
// column added in the middle there shifts every index after it.
SessionRow read_session_row(const db::Row& s) {
  SessionRow r;
  r.id = s.int64(0);
  r.station_id = s.optional_int64(1);
  r.customer_id = s.optional_int64(2);
  r.status = s.text(3);
  r.limit_kind = s.text(4);
  r.limit_value = s.optional_int64(5);
  r.note = s.text(6);
  r.started_at = s.int64(7);
  r.stopped_at = s.optional_int64(8);
  r.settled_at = s.optional_int64(9);
  r.play_seconds = s.int64(10);
  r.play_amount = s.int64(11);
  r.products_amount = s.int64(12);
  r.services_amount = s.int64(13);
  r.discount_amount = s.int64(14);
  r.rounding_amount = s.int64(15);
  r.total_amount = s.int64(16);
  r.debt_amount = s.int64(17);
  r.kind = s.text(18);
  r.rental_days = s.optional_int64(19);
  r.rental_daily_price = s.optional_int64(20);
  r.rental_amount = s.int64(21);
  r.deposit_amount = s.int64(22);
  r.deposit_method = s.optional_text(23);
  r.deposit_note = s.text(24);
  r.deposit_applied = s.int64(25);
  return r;
}

}  // namespace

Result<SessionRow> load_session_row(const db::Connection& conn, int64_t session_id) {
  return db::require_row(
      conn, kReadBillFailed,
      "SELECT id, station_id, customer_id, status, limit_kind, limit_value, note, started_at, stopped_at, "
      "settled_at, play_seconds, play_amount, products_amount, services_amount, discount_amount, "
      "rounding_amount, total_amount, debt_amount, kind, rental_days, rental_daily_price, rental_amount, "
      "deposit_amount, deposit_method, deposit_note, deposit_applied FROM sessions WHERE id=?1",
      kBillNotFound, read_session_row, session_id);
}

// Grace is a threshold, not a deduction. With 3 days and a grace of 3 600 s, a return 3 600 s late
// is charged 3 days; at 3 601 s, (3 601 + 86 399) / 86 400 = 1 extra day makes 4, and at 86 401 s
// it is 2 extra days, so 5.
Result<BillRental> rental_figures(const SessionRow& row, int64_t end, int64_t grace_seconds) {
  BillRental r;
  r.days = row.rental_days.value_or(0);
  r.daily_price = row.rental_daily_price.value_or(0);
  TH_TRY(const int64_t lent_seconds, checked_mul(r.days, kSecondsPerDay));
  TH_TRY(r.due_at, checked_add(row.started_at, lent_seconds));
  // Kept wide because the difference of two 64-bit instants may not fit in 64 bits; it is negative
  // while the rental is not yet due.
  const __int128 late = static_cast<__int128>(end) - r.due_at;
  r.charged_days = r.days;
  if (late > grace_seconds) {
    TH_TRY(r.charged_days, checked_add(r.days, static_cast<int64_t>((late + kSecondsPerDay - 1) / kSecondsPerDay)));
  }
  // Lateness within the grace is still reported, though it adds no day; an early return shows 0.
  TH_TRY(r.late_seconds, narrow_amount(std::max<__int128>(0, late)));
  r.deposit_amount = row.deposit_amount;
  r.deposit_method = row.deposit_method;
  r.deposit_note = row.deposit_note;
  r.deposit_applied = row.deposit_applied;
  return r;
}

bool needs_rental_grace(const SessionRow& row) {
  return row.kind == "rental" && row.rental_days && row.rental_daily_price;
}

Result<BillRows> load_bill_rows(const db::Connection& conn, int64_t session_id) {
  BillRows b;
  // Read first, so an unknown id ends with kBillNotFound before the other queries run.
  TH_TRY(b.session, load_session_row(conn, session_id));
  // The order by start is relied on later: compute_bill takes the last segment as the one whose
  // tariff is in force.
  TH_TRY(b.segments,
         db::query_rows(
             conn, kReadSegmentsFailed,
             "SELECT id, station_id, station_name, tariff_mode_id, mode_name, hourly_price, special_hourly_price, "
             "special_enabled, special_start_minute, special_end_minute, started_at, ended_at "
             "FROM session_segments WHERE session_id=?1 ORDER BY started_at, id",
             [](const db::Row& s) {
               BillSegment seg;
               seg.id = s.int64(0);
               seg.station_id = s.int64(1);
               seg.station_name = s.text(2);
               seg.tariff_mode_id = s.optional_int64(3);
               seg.mode_name = s.text(4);
               seg.span.hourly_price = s.int64(5);
               seg.span.special_hourly_price = s.int64(6);
               seg.span.special_enabled = s.int64(7) != 0;
               seg.span.special_start_minute = s.int64(8);
               seg.span.special_end_minute = s.int64(9);
               seg.span.started_at = s.int64(10);
               // Null while the segment is still running; pricing then uses `now` as its end.
               seg.span.ended_at = s.optional_int64(11);
               return seg;
             },
             session_id));
  TH_TRY(b.items, db::query_rows(
                      conn, kReadItemsFailed,
                      "SELECT id, kind, product_id, service_id, name, unit_price, quantity, created_at "
                      "FROM session_items WHERE session_id=?1 ORDER BY created_at, id",
                      [](const db::Row& s) {
                        // Filled by position, so the column order must follow the member order of
                        // BillItem.
                        return BillItem{s.int64(0), s.text(1),  s.optional_int64(2), s.optional_int64(3),
                                        s.text(4),  s.int64(5), s.int64(6),          s.int64(7)};
                      },
                      session_id));
  TH_TRY(b.payments, db::query_rows(
                         conn, kReadPaymentsFailed,
                         "SELECT id, method, amount, created_at FROM payments WHERE session_id=?1 ORDER BY id",
                         [](const db::Row& s) {
                           return BillPayment{s.int64(0), s.text(1), s.int64(2), s.int64(3)};
                         },
                         session_id));
  if (b.session.customer_id) {
    TH_TRY(b.customer, read_customer(conn, *b.session.customer_id));
  }
  return b;
}

Result<Bill> compute_bill(const BillRows& rows, int64_t now) {
  const SessionRow& row = rows.session;
  Bill b;
  b.segments = rows.segments;
  b.items = rows.items;
  b.payments = rows.payments;
  b.customer = rows.customer;

  b.id = row.id;
  b.kind = row.kind;
  b.station_id = row.station_id;
  b.status = row.status;
  b.limit_kind = row.limit_kind;
  b.limit_value = row.limit_value;
  b.note = row.note;
  b.started_at = row.started_at;
  b.stopped_at = row.stopped_at;
  b.settled_at = row.settled_at;
  b.computed_at = now;
  const bool settled = row.status == "settled";
  const std::vector<TariffSpan> spans = b.spans();

  // Play: one rounding over all segments together.
  if (settled) {
    b.play_seconds = row.play_seconds;
    b.play_amount = row.play_amount;
  } else {
    // Summed wide and narrowed once at the end; a segment that starts after its end counts 0
    // instead of taking time from the others.
    __int128 seconds = 0;
    for (const auto& s : spans)
      seconds += std::max<__int128>(0, static_cast<__int128>(s.ended_at.value_or(now)) - s.started_at);
    TH_TRY(b.play_seconds, narrow_amount(seconds));
    // Rounding once matters: two segments of 20 s at 100 an hour give (4 000 + 1 800) / 3 600 = 1,
    // where rounding each by itself would give 1 + 1 = 2.
    auto amount = rounded_play_amount(spans, now);
    if (!amount) return Err{std::string(kAmountTooLarge)};
    b.play_amount = *amount;
  }

  const BillSegment* last = b.segments.empty() ? nullptr : &b.segments.back();
  if (last) {
    b.mode_id = last->tariff_mode_id;
    b.mode_name = last->mode_name;
  }
  // The price in force, whatever the status: a paused bill still shows how long its amount
  // limit would last at the current tariff.
  const int64_t rate_in_force = last ? rate_at(last->span, now) : 0;
  // Shown as 0 unless the bill is running, since a paused or stopped bill is not adding to its
  // amount.
  b.current_rate = (last && row.status == "running") ? rate_in_force : 0;

  // Only an unsettled station bill that is not a rental has a limit to count down.
  if (row.station_id && !settled && row.kind != "rental") {
    b.remaining_seconds =
        limit_remaining_seconds(row.limit_kind, row.limit_value, b.play_seconds, b.play_amount, rate_in_force);
    // Below zero means the limit is passed. With a 3 600 s limit, 4 000 s played and a flat 3 600
    // an hour, remaining is -400, the play costs 4 000, the limit covers 3 600, and overtime is
    // 400. This amount is already part of play_amount, so it is not added to the total.
    if (b.remaining_seconds && *b.remaining_seconds < 0) {
      const auto covered = price_within_limit(row.limit_kind, row.limit_value, spans, now);
      if (covered)
        b.overtime_amount =
            static_cast<int64_t>(std::max<__int128>(0, static_cast<__int128>(b.play_amount) - *covered));
    }
  }

  // An item of any other kind enters neither sum, and so not the total either.
  TH_TRY(b.products_amount, items_amount(b.items, "product"));
  TH_TRY(b.services_amount, items_amount(b.items, "service"));

  if (needs_rental_grace(row)) {
    // The lateness clock ends at the stop, else at settlement; with neither it runs on with `now`,
    // so an unreturned rental keeps gaining days.
    const int64_t end = row.stopped_at ? *row.stopped_at : row.settled_at ? *row.settled_at : now;
    // Minutes become seconds in wide arithmetic; a negative setting counts as no grace, and a huge
    // one stops at the 64-bit maximum.
    const int64_t grace =
        static_cast<int64_t>(std::clamp<__int128>(static_cast<__int128>(rows.rental_grace_minutes) * 60, 0, INT64_MAX));
    TH_TRY(BillRental rental, rental_figures(row, end, grace));
    // Only the amount comes from the stored row; the days and lateness of a settled rental are
    // still derived with the grace passed in.
    if (settled) {
      b.rental_amount = row.rental_amount;
    } else {
      TH_TRY(b.rental_amount, checked_mul(rental.charged_days, rental.daily_price));
    }
    b.rental = std::move(rental);
  } else {
    b.rental_amount = settled ? row.rental_amount : 0;
  }

  // Added up from the payment rows for every status, as the session row holds no paid figure.
  for (const auto& p : b.payments) {
    TH_TRY(b.paid_amount, checked_add(b.paid_amount, p.amount));
  }

  if (settled) {
    b.discount_amount = row.discount_amount;
    b.rounding_amount = row.rounding_amount;
    b.total_amount = row.total_amount;
    b.debt_amount = row.debt_amount;
  } else {
    // Discount, rounding and debt stay 0 until settlement, so this total is the gross sum;
    // payments and the deposit are not taken off it.
    TH_TRY(int64_t total, checked_add(b.play_amount, b.products_amount));
    TH_TRY(total, checked_add(total, b.services_amount));
    TH_TRY(b.total_amount, checked_add(total, b.rental_amount));
  }
  return b;
}

// compute_bill refuses only what leaves 64 bits, so commands use this to hold the sums to the
// storable bound. Products are tested first, and their sentence is the one returned when both are
// too large.
Result<void> check_item_sums(const Bill& bill) {
  if (!within_amount_bound(bill.products_amount)) return Err{std::string(kProductsTooLarge)};
  if (!within_amount_bound(bill.services_amount)) return Err{std::string(kServicesTooLarge)};
  return ok();
}

Result<void> check_paid_sum(const Bill& bill) {
  if (!within_amount_bound(bill.paid_amount)) return Err{std::string(kPaidTooLarge)};
  return ok();
}

// An unknown id fails with kBillNotFound from the row read, which keeps it distinct from a closed
// bill.
Result<OpenBill> require_open_bill(const db::Connection& conn, int64_t session_id) {
  TH_TRY(const SessionRow row, load_session_row(conn, session_id));
  if (!is_open_status(row.status)) return Err{std::string(kBillClosed)};
  return OpenBill{row.status, row.station_id};
}

// `action` is placed inside the sentence shown to the operator, so it must be a phrase that reads
// well there.
Result<void> refuse_for_rental(const db::Connection& conn, int64_t session_id, std::string_view action) {
  TH_TRY(const SessionRow row, load_session_row(conn, session_id));
  if (row.kind == "rental") return Err{"کرایه بیرون " + std::string(action) + " ندارد"};
  return ok();
}

}  // namespace tallyhub::billing
