/*
 * Moves an open bill between running, paused, stopped and cancelled, and changes its tariff,
 * station or details. Each command is a step function run by change_open_bill, which hands it a
 * Frame and commits if the step succeeds. Play time is kept as segments, each with its own copy of
 * the tariff, and a segment without an end is still being played. Pausing, stopping, cancelling,
 * moving and re-tariffing therefore close the open segment first, while resuming starts a new one.
 * close_open_segments and stop_bill take a bare connection and leave the transaction to their
 * caller.
 */
#include "commands/session_states.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "billing/bill.hpp"
#include "commands/lookups.hpp"
#include "commands/modules.hpp"
#include "commands/record_sql.hpp"
#include "commands/references.hpp"
#include "commands/session_items.hpp"
#include "commands/text.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kPauseFailed = "توقف بازی ناموفق بود";
constexpr std::string_view kResumeFailed = "ادامه بازی ناموفق بود";
constexpr std::string_view kResumeRentalFailed = "ادامه کرایه ناموفق بود";
constexpr std::string_view kStopFailed = "پایان بازی ناموفق بود";
constexpr std::string_view kCancelFailed = "لغو ناموفق بود";
constexpr std::string_view kModeFailed = "تغییر تعرفه ناموفق بود";
constexpr std::string_view kTransferFailed = "انتقال ناموفق بود";
constexpr std::string_view kDetailsFailed = "ذخیره ناموفق بود";

// One command's hold on an open bill: its connection, the bill's status and station, the
// command's single instant, and the sentence a failed commit is reported with.
struct Frame {
  // Refers to the connection local to change_open_bill, so a frame must not outlive the step it is
  // handed to.
  const db::Connection& conn;
  int64_t session_id;
  billing::OpenBill bill;
  int64_t now;
  std::string_view commit_context;
  bool write = true;  // false: nothing to keep, the transaction is dropped
};

// The frame every state change follows: own connection, one instant, one write transaction,
// the open-bill guard, the command's steps, commit. Any failure rolls back.
template <class Steps>
Result<void> change_open_bill(const db::Database& database, int64_t session_id, std::string_view context, Steps steps) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  const int64_t now = now_unix_seconds();
  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(context)));
  TH_TRY(billing::OpenBill bill, billing::require_open_bill(conn, session_id));
  Frame frame{conn, session_id, std::move(bill), now, context};
  // The step gets the frame by reference and can steer what follows: stop clears `write`, and
  // resume replaces `commit_context` for a rental.
  TH_CHECK(steps(frame));
  if (!frame.write) return ok();
  // A step may name another sentence for the commit.
  return tx.commit(frame.commit_context);
}

// Leaves stopped_at alone. Resuming, stopping and cancelling also have to change that column, so
// they use their own updates.
Result<void> set_status(const Frame& f, std::string_view status, std::string_view context) {
  return db::with_context(execute(f.conn, "UPDATE sessions SET status = ?2 WHERE id = ?1", f.session_id, status),
                          context);
}

// The segment's end for a re-tariffed or moved bill: open while it plays, zero-length otherwise.
std::optional<int64_t> new_segment_end(const Frame& f) {
  // An open end lets a running bill play on under the new tariff. For a paused bill changed at
  // 1000 the segment runs from 1000 to 1000: it adds no time, but as the latest segment it is the
  // one latest_segment copies when play resumes.
  if (f.bill.status == "running") return std::nullopt;
  return f.now;
}

// Only a running bill can be paused; a stopped one is refused like one that is already paused.
// Closing the segment is what ends the counted time, and the status is written after it.
Result<void> pause(Frame& f) {
  TH_CHECK(billing::refuse_for_rental(f.conn, f.session_id, "توقف موقت"));
  if (f.bill.status != "running") return Err{"بازی در حال اجرا نیست"};
  TH_CHECK(close_open_segments(f.conn, f.session_id, f.now));
  return set_status(f, "paused", kPauseFailed);
}

// The latest segment's station and copied tariff: a resumed bill keeps the prices it was
// started or last re-tariffed with.
Result<StationTariff> latest_segment(const Frame& f, int64_t& station_id) {
  constexpr std::string_view kReadFailed = "خواندن زمان بازی ناموفق بود";
  // Times are whole seconds, so two segments can share a start. With ids 7 and 8 both started at
  // 1000, the id decides and 8 counts as the latest.
  TH_TRY(auto latest,
         require_row(
             f.conn, kReadFailed,
             "SELECT station_id, station_name, tariff_mode_id, mode_name, hourly_price, "
             "special_hourly_price, special_enabled, special_start_minute, special_end_minute "
             "FROM session_segments WHERE session_id = ?1 ORDER BY started_at DESC, id DESC LIMIT 1",
             "این صورت‌حساب زمان بازی ندارد",
             [](const db::Row& r) {
               // The indexes do not run in order because the tariff takes the mode's name (column
               // 3) before its id (column 2). A segment without a mode id gets 0.
               return std::pair{
                   r.int64(0),
                   StationTariff{r.text(1), SegmentTariff{r.text(3), r.optional_int64(2).value_or(0), r.int64(4),
                                                          r.int64(5), r.int64(6), r.int64(7), r.int64(8)}}};
             },
             f.session_id));
  // Written only on success; after an error the caller's variable keeps its old value.
  station_id = latest.first;
  return std::move(latest.second);
}

// Accepts a paused bill and a stopped one alike. A bill without a station has no play time to
// continue and is refused before any read of its segments.
Result<void> resume(Frame& f) {
  if (f.bill.status == "running") return Err{"بازی در حال اجراست"};
  if (!f.bill.station_id) return Err{"فروش بوفه زمان بازی ندارد"};
  TH_TRY(const billing::SessionRow row, billing::load_session_row(f.conn, f.session_id));
  std::string_view context = kResumeFailed;
  // A rental gets no segment here, only the change of status. Its failure sentence has to be set
  // twice: once for the update below and once in the frame for the commit.
  if (row.kind == "rental") {
    context = kResumeRentalFailed;
    f.commit_context = kResumeRentalFailed;
  } else {
    int64_t station_id = 0;
    TH_TRY(const StationTariff latest, latest_segment(f, station_id));
    // A new segment is opened and the old one stays closed, so the break is not counted: paused at
    // 1600 and resumed at 2200, the 600 seconds between lie in no segment.
    TH_CHECK(insert_segment(f.conn, f.session_id, station_id, latest.station_name, latest.tariff, f.now, std::nullopt));
  }
  // Clearing stopped_at lets a later stop or cancel record its own time; cancel would otherwise
  // keep the old one.
  return db::with_context(
      execute(f.conn, "UPDATE sessions SET status = 'running', stopped_at = NULL WHERE id = ?1", f.session_id),
      context);
}

Result<void> stop(Frame& f) {
  // A stopped bill keeps its first stop time, so its play time does not grow while it waits.
  if (f.bill.status == "stopped") {
    f.write = false;
    return ok();
  }
  // Reached from running and from paused. A paused bill had its segment closed by pause, so for it
  // the closing step changes no row.
  return stop_bill(f.conn, f.session_id, f.now);
}

// A bill with payments is refused first, so cancelling does not have to give back money or touch
// the wallet ledger.
Result<void> cancel(Frame& f) {
  TH_TRY(const std::optional<int64_t> payments,
         db::with_context(query_int(f.conn, "SELECT COUNT(*) FROM payments WHERE session_id = ?1", f.session_id),
                          kCancelFailed));
  if (payments.value_or(0) > 0)
    return Err{
        "این صورت‌حساب پرداخت ثبت‌شده دارد؛ ابتدا پرداخت‌ها را حذف "
        "کنید"};

  // The goods go back to stock; the items stay on the cancelled bill as its record.
  TH_TRY(
      const std::vector<int64_t> items,
      query_rows(
          f.conn, kCancelFailed, "SELECT id FROM session_items WHERE session_id = ?1 AND kind = 'product' ORDER BY id",
          [](const db::Row& r) { return r.int64(0); }, f.session_id));
  // The ids were collected into a list before this loop starts changing stock. One refused return
  // ends the command, and the returns already made are rolled back with it.
  for (const int64_t item : items) TH_CHECK(return_item_stock(f.conn, item, f.now));

  TH_CHECK(close_open_segments(f.conn, f.session_id, f.now));
  // A stop time already set is kept: stopped at 1500 and cancelled at 1800, the bill still says
  // 1500. One that was still running gets 1800.
  return db::with_context(execute(f.conn,
                                  "UPDATE sessions SET status = 'cancelled', stopped_at = COALESCE(stopped_at, ?2) "
                                  "WHERE id = ?1",
                                  f.session_id, f.now),
                          kCancelFailed);
}

// The tariff is looked up before the current segment is closed, and the new segment starts at the
// instant the old one ends. A change at 1600 thus bills the time up to 1600 at the old prices,
// with no gap and no overlap.
Result<void> change_mode(Frame& f, int64_t mode_id) {
  TH_CHECK(billing::refuse_for_rental(f.conn, f.session_id, "تعرفه"));
  if (!f.bill.station_id) return Err{"فروش بوفه تعرفه ندارد"};
  const int64_t station_id = *f.bill.station_id;
  TH_TRY(const StationTariff found, find_tariff(f.conn, station_id, mode_id));
  TH_CHECK(close_open_segments(f.conn, f.session_id, f.now));
  // The bill row is not written: the current mode is the latest segment's.
  return insert_segment(f.conn, f.session_id, station_id, found.station_name, found.tariff, f.now, new_segment_end(f));
}

// Play before the move stays on the old station's segment at its old prices; the bill row then
// points to the target. The checks run from the bill's own state to the target's, and all of them
// come before the first write.
Result<void> transfer(Frame& f, int64_t target, int64_t mode_id) {
  TH_CHECK(billing::refuse_for_rental(f.conn, f.session_id, "انتقال"));
  if (!f.bill.station_id) return Err{"فروش بوفه را نمی‌توان منتقل کرد"};
  if (*f.bill.station_id == target) return Err{"ایستگاه مقصد همان ایستگاه فعلی است"};
  // Tested here so that the user gets a sentence about the occupied station; a clash met only at
  // the update would carry the general transfer failure.
  TH_TRY(const bool occupied, db::with_context(station_has_open_bill(f.conn, target), kTransferFailed));
  if (occupied) return Err{"ایستگاه مقصد صورت‌حساب باز دارد"};
  TH_TRY(const StationTariff found, find_tariff(f.conn, target, mode_id));
  TH_CHECK(close_open_segments(f.conn, f.session_id, f.now));
  TH_CHECK(insert_segment(f.conn, f.session_id, target, found.station_name, found.tariff, f.now, new_segment_end(f)));
  // The unique index on open bills per station stands behind the check above.
  return db::with_context(execute(f.conn, "UPDATE sessions SET station_id = ?2 WHERE id = ?1", f.session_id, target),
                          kTransferFailed);
}

// The complete set of editable details, not a list of changes. All four columns are overwritten,
// so a request without a customer removes the customer from the bill.
struct Details {
  std::optional<int64_t> customer_id;
  std::string note;
  std::string limit_kind;
  std::optional<int64_t> limit_value;
};

Result<void> update_details(Frame& f, const Details& d) {
  TH_TRY(const std::optional<int64_t> wallet_paid,
         db::with_context(
             query_int(f.conn, "SELECT EXISTS (SELECT 1 FROM payments WHERE session_id = ?1 AND method = 'wallet')",
                       f.session_id),
             kDetailsFailed));
  // The customers are compared as optionals: two absent ones are equal, while a bill of customer 4
  // and a request without one differ. With a wallet payment on the bill, clearing the customer is
  // therefore refused just like swapping it.
  TH_TRY(const billing::SessionRow row, billing::load_session_row(f.conn, f.session_id));
  // Money already taken from one customer's wallet ties the bill to that customer.
  if (wallet_paid.value_or(0) != 0 && row.customer_id != d.customer_id)
    return Err{"از کیف پول این مشتری پرداخت شده است؛ ابتدا آن پرداخت را حذف کنید"};
  TH_CHECK(require_customer_row(f.conn, d.customer_id, kDetailsFailed));
  TH_TRY(const std::string note, note_text(d.note, "یادداشت"));
  return db::with_context(execute(f.conn,
                                  "UPDATE sessions SET customer_id = ?2, note = ?3, limit_kind = ?4, limit_value = ?5 "
                                  "WHERE id = ?1",
                                  f.session_id, d.customer_id, note, d.limit_kind, d.limit_value),
                          kDetailsFailed);
}

using StepFn = Result<void> (*)(Frame&);

// The four commands that take only the bill's id.
void add_simple(Registry& r, std::string_view name, std::string_view context, StepFn steps) {
  // Captured by value because the handler runs long after this function has returned. The
  // sentences passed in are constants with static storage, so the copied view stays valid.
  r.add(name, [context, steps](const Call& c) -> Result<Reply> {
    const int64_t session_id = c.args().integer("sessionId");
    TH_TRY(const db::Database database, c.database());
    return to_reply(change_open_bill(database, session_id, context, steps));
  });
}

}  // namespace

// The two-argument MAX keeps an end from falling before its start: a segment started at 1000 and
// closed at 990, after the clock was set back, ends at 1000 with no length. A bill without an open
// segment changes no row and succeeds.
Result<void> close_open_segments(const db::Connection& conn, int64_t session_id, int64_t at) {
  return db::with_context(execute(conn,
                                  "UPDATE session_segments SET ended_at = MAX(started_at, ?2) "
                                  "WHERE session_id = ?1 AND ended_at IS NULL",
                                  session_id, at),
                          "بستن زمان بازی ناموفق بود");
}

// Checks no status and overwrites stopped_at each time. A caller that wants to keep the first stop
// time must test for a stopped bill beforehand, as stop does.
Result<void> stop_bill(const db::Connection& conn, int64_t session_id, int64_t now) {
  TH_CHECK(close_open_segments(conn, session_id, now));
  return db::with_context(
      execute(conn, "UPDATE sessions SET status = 'stopped', stopped_at = ?2 WHERE id = ?1", session_id, now),
      kStopFailed);
}

// The simple commands share one handler shape. The others read further arguments and hand them to
// their step through a lambda.
void register_session_state_commands(Registry& r) {
  add_simple(r, "pause_session", kPauseFailed, pause);
  add_simple(r, "resume_session", kResumeFailed, resume);
  add_simple(r, "stop_session", kStopFailed, stop);
  add_simple(r, "cancel_session", kCancelFailed, cancel);
  r.add("change_session_mode", [](const Call& c) -> Result<Reply> {
    const int64_t session_id = c.args().integer("sessionId");
    const int64_t mode_id = c.args().integer("modeId");
    TH_TRY(const db::Database database, c.database());
    // Capturing by reference is enough here, since change_open_bill runs the step before it
    // returns.
    return to_reply(
        change_open_bill(database, session_id, kModeFailed, [&](Frame& f) { return change_mode(f, mode_id); }));
  });
  r.add("transfer_session", [](const Call& c) -> Result<Reply> {
    const int64_t session_id = c.args().integer("sessionId");
    const int64_t target = c.args().integer("stationId");
    const int64_t mode_id = c.args().integer("modeId");
    TH_TRY(const db::Database database, c.database());
    return to_reply(change_open_bill(database, session_id, kTransferFailed,
                                     [&](Frame& f) { return transfer(f, target, mode_id); }));
  });
  r.add("update_session_details", [](const Call& c) -> Result<Reply> {
    const int64_t session_id = c.args().integer("sessionId");
    Details d{c.args().optional_integer("customerId"), c.args().text("note"), c.args().text("limitKind"),
              c.args().optional_amount("limitValue")};
    TH_TRY(const db::Database database, c.database());
    // Limits need no data, so they are checked before the transaction begins.
    TH_TRY(d.limit_value, validate_limit(d.limit_kind, d.limit_value));
    // By now d.limit_value holds the result of validate_limit, and that is the value
    // update_details stores.
    return to_reply(
        change_open_bill(database, session_id, kDetailsFailed, [&](Frame& f) { return update_details(f, d); }));
  });
}

}  // namespace tallyhub::commands
