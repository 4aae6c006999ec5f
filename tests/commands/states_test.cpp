// The bill state table end to end: every state change from every status, the segments each one
// leaves, and the refusals in their order, each leaving nothing behind.
#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

class StatesTest : public BillFixture {
 protected:
  // status | station | stopped_at relative to kT0
  std::string bill_row(int64_t bill) {
    // A NULL station or stop time shows as ∅ instead of vanishing. The subtraction keeps NULL as
    // NULL, so COALESCE still catches it; a stop at kT0 + 60 reads as 60.
    return text("SELECT status, COALESCE(station_id, '∅'), COALESCE(stopped_at - " + std::to_string(kT0) +
                ", '∅') FROM sessions WHERE id = " + std::to_string(bill));
  }
  std::string call(const std::string& command, int64_t bill) {
    // Adds the arguments that some commands need beyond the bill, so one loop can drive them all.
    // The result is empty on success and the error text otherwise, which is how the case table
    // marks an accepted command.
    json args{{"sessionId", bill}};
    if (command == "change_session_mode") args["modeId"] = 2;
    if (command == "transfer_session") args.update({{"stationId", 2}, {"modeId", 2}});
    if (command == "update_session_details") args.update({{"note", "n"}, {"limitKind", "open"}});
    const auto r = h.raw(command, args.dump());
    return r.ok ? "" : r.text;
  }
  // A bill on station 1 opened at kT0 and brought to `from` at kT0 + 10.
  int64_t bill_in(const std::string& from) {
    // The clock goes back to kT0 each time, because the previous case left it at kT0 + 60.
    at(kT0);
    if (from.starts_with("rental")) {
      const int64_t id = rental(1, from == "rental stopped" ? "stopped" : "running");
      // The stop time is written directly here, to match the kT0 + 10 at which the play bills are
      // stopped.
      if (from == "rental stopped")
        exec("UPDATE sessions SET stopped_at = " + std::to_string(kT0 + 10) + " WHERE id = " + std::to_string(id));
      return id;
    }
    const int64_t id = start(1, 1);
    at(kT0 + 10);
    if (from == "paused") call_ok("pause_session", {{"sessionId", id}});
    // Settled and cancelled bills are stopped by the real command first, so their segment is
    // closed and their stop time set. Only the last status is then forced, which needs no payment.
    if (from == "stopped" || from == "settled" || from == "cancelled") call_ok("stop_session", {{"sessionId", id}});
    if (from == "settled" || from == "cancelled")
      exec("UPDATE sessions SET status = '" + from + "' WHERE id = " + std::to_string(id));
    return id;
  }
  // Frees the stations for the next case, which opens its bill on station 1 again and may transfer
  // it to station 2.
  void close_all() { exec("UPDATE sessions SET status = 'settled' WHERE status IN ('running', 'paused', 'stopped')"); }
};

TEST_F(StatesTest, EveryCommandFromEveryStatus) {
  const std::string closed = "این صورت‌حساب بسته شده است";
  const std::string not_running = "بازی در حال اجرا نیست";
  const std::string running = "بازی در حال اجراست";
  // Cases with an error leave the last two fields empty, and they are not compared. The state is
  // reached at 10 and the command sent at 60, so the figures tell which of them set a time:
  // stopping a paused bill gives a stop at 60 but play of 0-10, while stopping a stopped bill
  // keeps 10.
  struct Case {
    std::string command;
    std::string from;
    std::string error;     // empty: accepted
    std::string row;       // status | station | stopped_at, after an accepted command
    // Each line reads station:mode:from-to in seconds after kT0. "1:1:0-10" followed by
    // "1:1:60-open" is ten seconds of play, a gap and play still going on. Rentals have no
    // segments, so theirs is empty.
    std::string segments;  // after an accepted command
  } cases[] = {
      {"pause_session", "running", "", "paused|1|∅", "1:1:0-60"},
      {"pause_session", "paused", not_running},
      {"pause_session", "stopped", not_running},
      {"pause_session", "rental running", "کرایه بیرون توقف موقت ندارد"},
      {"pause_session", "rental stopped", "کرایه بیرون توقف موقت ندارد"},

      {"resume_session", "running", running},
      {"resume_session", "paused", "", "running|1|∅", "1:1:0-10\n1:1:60-open"},
      {"resume_session", "stopped", "", "running|1|∅", "1:1:0-10\n1:1:60-open"},
      {"resume_session", "rental running", running},
      {"resume_session", "rental stopped", "", "running|1|∅", ""},

      {"stop_session", "running", "", "stopped|1|60", "1:1:0-60"},
      {"stop_session", "paused", "", "stopped|1|60", "1:1:0-10"},
      {"stop_session", "stopped", "", "stopped|1|10", "1:1:0-10"},
      {"stop_session", "rental running", "", "stopped|1|60", ""},
      {"stop_session", "rental stopped", "", "stopped|1|10", ""},

      {"cancel_session", "running", "", "cancelled|1|60", "1:1:0-60"},
      {"cancel_session", "paused", "", "cancelled|1|60", "1:1:0-10"},
      {"cancel_session", "stopped", "", "cancelled|1|10", "1:1:0-10"},
      {"cancel_session", "rental running", "", "cancelled|1|60", ""},
      {"cancel_session", "rental stopped", "", "cancelled|1|10", ""},

      {"change_session_mode", "running", "", "running|1|∅", "1:1:0-60\n1:2:60-open"},
      {"change_session_mode", "paused", "", "paused|1|∅", "1:1:0-10\n1:2:60-60"},
      {"change_session_mode", "stopped", "", "stopped|1|10", "1:1:0-10\n1:2:60-60"},
      {"change_session_mode", "rental running", "کرایه بیرون تعرفه ندارد"},
      {"change_session_mode", "rental stopped", "کرایه بیرون تعرفه ندارد"},

      {"transfer_session", "running", "", "running|2|∅", "1:1:0-60\n2:2:60-open"},
      {"transfer_session", "paused", "", "paused|2|∅", "1:1:0-10\n2:2:60-60"},
      {"transfer_session", "stopped", "", "stopped|2|10", "1:1:0-10\n2:2:60-60"},
      {"transfer_session", "rental running", "کرایه بیرون انتقال ندارد"},
      {"transfer_session", "rental stopped", "کرایه بیرون انتقال ندارد"},

      {"update_session_details", "running", "", "running|1|∅", "1:1:0-open"},
      {"update_session_details", "paused", "", "paused|1|∅", "1:1:0-10"},
      {"update_session_details", "stopped", "", "stopped|1|10", "1:1:0-10"},
      {"update_session_details", "rental running", "", "running|1|∅", ""},
      {"update_session_details", "rental stopped", "", "stopped|1|10", ""},
  };
  for (const auto& c : cases) {
    const int64_t bill = bill_in(c.from);
    at(kT0 + 60);
    // Taken after the bill is built and the clock moved, so any difference afterwards comes from
    // the command.
    const std::string before = snapshot();
    EXPECT_EQ(call(c.command, bill), c.error) << c.command << " from " << c.from;
    if (c.error.empty()) {
      EXPECT_EQ(bill_row(bill), c.row) << c.command << " from " << c.from;
      // The listing ends every segment with a newline, which the table leaves out.
      EXPECT_EQ(segments(bill), c.segments.empty() ? "" : c.segments + "\n") << c.command << " from " << c.from;
    } else {
      EXPECT_EQ(snapshot(), before) << c.command << " from " << c.from;
    }
    close_all();
  }

  // Closed and unknown bills are refused by every command before anything else.
  for (const char* command : {"pause_session", "resume_session", "stop_session", "cancel_session",
                              "change_session_mode", "transfer_session", "update_session_details"}) {
    for (const char* from : {"settled", "cancelled"}) {
      // These bills are already closed and do not hold station 1, so no clean-up is needed between
      // them.
      const int64_t bill = bill_in(from);
      const std::string before = snapshot();
      EXPECT_EQ(call(command, bill), closed) << command << " from " << from;
      EXPECT_EQ(snapshot(), before) << command << " from " << from;
    }
    EXPECT_EQ(call(command, 9999), "صورت‌حساب پیدا نشد") << command;
  }
}

TEST_F(StatesTest, RefusalsComeInTheirOrderAndChangeNothing) {
  const int64_t bill = start(1, 1);
  // A sale is a bill without a station. It is inserted directly, and the highest id is the row
  // just written.
  const int64_t sale = [&] {
    exec("INSERT INTO sessions (station_id, status, started_at, created_at) VALUES (NULL, 'stopped', 0, 0)");
    return h.scalar("SELECT MAX(id) FROM sessions");
  }();
  // Without segments there is no mode to continue with. The bill is set to paused so that resume
  // gets past its check for running bills and meets the missing segment.
  const int64_t bare = start(3, 5);
  exec("DELETE FROM session_segments WHERE session_id = " + std::to_string(bare));
  exec("UPDATE sessions SET status = 'paused' WHERE id = " + std::to_string(bare));
  rental(2);  // a running rental holds station 2
  const int64_t paused = start(4, 5);
  call_ok("pause_session", {{"sessionId", paused}});
  // The station has type 1, which mode 1 belongs to, so its inactive flag is what makes the
  // transfer fail.
  exec("INSERT INTO stations (number, name, station_type_id, active, created_at) VALUES (9, 'old', 1, 0, 0)");
  const int64_t inactive_station = h.scalar("SELECT MAX(id) FROM stations");
  exec("UPDATE tariff_modes SET active = 0 WHERE id = 4");
  const std::string no_tariff = "تعرفه انتخابی برای این ایستگاه تعریف نشده است";

  // The order shows where a request has two faults. Mode 999 does not exist, yet a transfer to the
  // bill's own station or to occupied station 2 reports the station, so the tariff must be checked
  // last. Stations 2, 3 and 4 are held by a running rental and two paused bills, which all count
  // as open.
  struct Case {
    std::string command;
    json args;
    std::string error;
  } cases[] = {
      {"resume_session", {{"sessionId", sale}}, "فروش بوفه زمان بازی ندارد"},
      {"resume_session", {{"sessionId", bare}}, "این صورت‌حساب زمان بازی ندارد"},
      {"change_session_mode", {{"sessionId", sale}, {"modeId", 1}}, "فروش بوفه تعرفه ندارد"},
      {"change_session_mode", {{"sessionId", bill}, {"modeId", 5}}, no_tariff},  // a PS4 mode on a PS5
      {"change_session_mode", {{"sessionId", bill}, {"modeId", 4}}, no_tariff},  // inactive
      {"change_session_mode", {{"sessionId", bill}, {"modeId", 999}}, no_tariff},
      {"transfer_session",
       {{"sessionId", sale}, {"stationId", 1}, {"modeId", 1}},
       "فروش بوفه را نمی‌توان منتقل کرد"},
      {"transfer_session",
       {{"sessionId", bill}, {"stationId", 1}, {"modeId", 999}},
       "ایستگاه مقصد همان ایستگاه فعلی است"},
      {"transfer_session",
       {{"sessionId", bill}, {"stationId", 2}, {"modeId", 999}},
       "ایستگاه مقصد صورت‌حساب باز دارد"},
      {"transfer_session",
       {{"sessionId", bill}, {"stationId", 4}, {"modeId", 5}},
       "ایستگاه مقصد صورت‌حساب باز دارد"},
      {"transfer_session",
       {{"sessionId", bill}, {"stationId", 3}, {"modeId", 1}},
       "ایستگاه مقصد صورت‌حساب باز دارد"},
      {"transfer_session", {{"sessionId", bill}, {"stationId", 5}, {"modeId", 1}}, no_tariff},
      {"transfer_session", {{"sessionId", bill}, {"stationId", inactive_station}, {"modeId", 1}}, no_tariff},
      {"transfer_session", {{"sessionId", bill}, {"stationId", 999}, {"modeId", 1}}, no_tariff},
      // Limits are checked before the bill is even read.
      {"update_session_details",
       {{"sessionId", 999}, {"note", ""}, {"limitKind", "duration"}},
       "مدت بازی را وارد کنید"},
      {"update_session_details",
       {{"sessionId", 999}, {"note", ""}, {"limitKind", "amount"}, {"limitValue", 0}},
       "مبلغ بازی را وارد کنید"},
      {"update_session_details",
       {{"sessionId", bill}, {"note", ""}, {"limitKind", "Open"}},
       "نوع محدودیت بازی نامعتبر است"},
  };
  at(kT0 + 60);
  // One snapshot serves every case, since none of them may change anything; a case that wrote
  // something would make the later comparisons fail as well.
  const std::string before = snapshot();
  for (const auto& c : cases) {
    EXPECT_EQ(h.call_error(c.command, c.args), c.error) << c.command << " " << c.args.dump();
    EXPECT_EQ(snapshot(), before) << c.command << " " << c.args.dump();
  }
}

TEST_F(StatesTest, ChangingTheModeWhilePausedLeavesAZeroLengthSegmentThatResumeCopies) {
  const int64_t bill = start(1, 1);
  at(kT0 + 3600);  // 11:00
  call_ok("pause_session", {{"sessionId", bill}});
  at(kT0 + 3900);
  // A paused bill has no open segment to switch, so the new mode is recorded as a segment that
  // starts and ends at 3900. It adds no play time but carries the mode and prices that resume will
  // use.
  call_ok("change_session_mode", {{"sessionId", bill}, {"modeId", 3}});
  // The mode's present prices are not read again on resume: the copy in the segment counts.
  exec("UPDATE tariff_modes SET hourly_price = 1 WHERE id = 3");
  at(kT0 + 4200);
  call_ok("resume_session", {{"sessionId", bill}});
  EXPECT_EQ(segments(bill), "1:1:0-3600\n1:3:3900-3900\n1:3:4200-open\n");
  // 120 000 is the price copied when the mode was changed; a fresh read on resume would give 1.
  EXPECT_EQ(h.scalar("SELECT hourly_price FROM session_segments WHERE ended_at IS NULL"), 120000);

  at(kT0 + 4200 + 1800);
  const json b = h.call("get_session", {{"sessionId", bill}});
  EXPECT_EQ(b["modeId"], 3);
  EXPECT_EQ(b["playSeconds"], 3600 + 1800);
  // The first hour at 80 000 gives 80 000 and the last 1 800 seconds at 120 000 give 60 000. The
  // pause from 3600 to 4200 and the empty segment add nothing.
  EXPECT_EQ(b["playAmount"], 80000 + 60000);
}

TEST_F(StatesTest, ASegmentIsNeverClosedBeforeItsStart) {
  const int64_t bill = start(1, 1);
  // The end is raised to the segment's start, giving 0-0 rather than 0 to -500, so a clock set
  // back cannot produce negative play time.
  at(kT0 - 500);  // the clock was set back
  call_ok("pause_session", {{"sessionId", bill}});
  EXPECT_EQ(segments(bill), "1:1:0-0\n");
}

TEST_F(StatesTest, ATransferMovesTheBillAndItsOpenSegmentToTheTarget) {
  const int64_t bill = start(1, 1);
  at(kT0 + 600);
  call_ok("transfer_session", {{"sessionId", bill}, {"stationId", 3}, {"modeId", 6}});
  EXPECT_EQ(segments(bill), "1:1:0-600\n3:6:600-open\n");
  // The first segment keeps the station name and price of the old place, so the 600 seconds
  // already played stay at 80 000 and only later play costs 70 000 an hour.
  EXPECT_EQ(rows("SELECT station_name, mode_name, hourly_price FROM session_segments ORDER BY id"),
            "PS5 1|یک نفره|80000\nPS4 1|دو نفره|70000\n");
  // kT0 is 10:00, so 36 000 seconds earlier is the midnight that begins the day.
  const json board = h.call("get_board", {{"dayStart", kT0 - 36000}});
  for (const auto& s : board["stations"]) {
    if (s["id"] == 3) {
      EXPECT_EQ(s["session"]["id"], bill);
    }
    if (s["id"] == 1) {
      EXPECT_TRUE(s["session"].is_null());
    }
  }
  // The old station is free again.
  EXPECT_GT(start(1, 2), bill);
}

TEST_F(StatesTest, CancelIsRefusedWhilePaidAndThenReturnsTheGoods) {
  const int64_t bill = start(1, 1);
  // Two products and a service, so the return of goods can be told from a line that has no stock
  // to return.
  add_items(bill, {item("product", 1, 3), item("product", 2, 1), item("service", 1, 1)});
  at(kT0 + 100);
  call_ok("stop_session", {{"sessionId", bill}});
  pay(bill, "cash", 5000);
  at(kT0 + 200);
  // Taken after the payment, so the refusal must leave the payment, the stock and the status as
  // they are.
  const std::string before = snapshot();
  EXPECT_EQ(
      h.call_error("cancel_session", {{"sessionId", bill}}),
      "این صورت‌حساب پرداخت ثبت‌شده دارد؛ ابتدا پرداخت‌ها را حذف "
      "کنید");
  EXPECT_EQ(snapshot(), before);

  call_ok("remove_session_payment", {{"paymentId", h.scalar("SELECT id FROM payments")}});
  call_ok("cancel_session", {{"sessionId", bill}});
  // The cancel comes at kT0 + 200, but the bill had stopped at 100 and keeps that time.
  EXPECT_EQ(bill_row(bill), "cancelled|1|100");
  // Both products are back at 20; for the first, the three sold were returned.
  EXPECT_EQ(stock(1), 20);
  EXPECT_EQ(stock(2), 20);
  // The item lines stay on the cancelled bill as a record; the goods come back through stock
  // movements instead.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM session_items WHERE session_id = " + std::to_string(bill)), 3);
  // One return for each product line, with its quantity, unit cost and bill. The service makes
  // none.
  EXPECT_EQ(rows("SELECT product_id, quantity, unit_cost, session_id FROM stock_movements WHERE kind = 'return' "
                 "ORDER BY id"),
            "1|3|22000|" + std::to_string(bill) + "\n2|1|15000|" + std::to_string(bill) + "\n");
  // A rental's deposit is not a payment and does not block its cancel.
  const int64_t lent = rental(2);
  // The deposit is held in the bill's own columns and has no row in payments, so the check that
  // refused the first cancel does not see it.
  exec("UPDATE sessions SET deposit_amount = 500000, deposit_method = 'cash' WHERE id = " + std::to_string(lent));
  call_ok("cancel_session", {{"sessionId", lent}});
  EXPECT_EQ(status(lent), "cancelled");
}

TEST_F(StatesTest, DetailsAreSavedAndAWalletPaymentPinsTheCustomer) {
  const int64_t member = customer(1, 100000);
  // A customer who exists, so the refusal below must come from the wallet payment and not from an
  // unknown reference.
  const int64_t other = customer(2);
  const int64_t bill = start(1, 1);
  // The customer is passed as json so that a case can send null as well as an id.
  const auto details = [&](json customer_id, const std::string& kind, json value) {
    return json{{"sessionId", bill},
                {"customerId", customer_id},
                {"note", "  یادداشت \u00a0"},
                {"limitKind", kind},
                {"limitValue", value}};
  };
  // The 3600 sent with "open" is dropped and shows as ∅. COALESCE is needed because joining a NULL
  // with || would turn the whole line into NULL.
  call_ok("update_session_details", details(member, "open", 3600));
  EXPECT_EQ(text("SELECT customer_id || '|' || note || '|' || limit_kind || '|' || COALESCE(limit_value, '∅') "
                 "FROM sessions WHERE id = " +
                 std::to_string(bill)),
            std::to_string(member) + "|یادداشت|open|∅");

  pay(bill, "wallet", 10000);
  const std::string before = snapshot();
  const std::string pinned = "از کیف پول این مشتری پرداخت شده است؛ ابتدا آن پرداخت را حذف کنید";
  // The payment has already left this member's wallet, so the bill may not move to someone else.
  // Another customer, an explicit null and a missing customerId are all refused; leaving the key
  // out means the same as null.
  EXPECT_EQ(h.call_error("update_session_details", details(other, "open", nullptr)), pinned);
  EXPECT_EQ(h.call_error("update_session_details", details(nullptr, "open", nullptr)), pinned);
  EXPECT_EQ(h.call_error("update_session_details", {{"sessionId", bill}, {"note", ""}, {"limitKind", "open"}}), pinned);
  EXPECT_EQ(snapshot(), before);
  // Only the customer is pinned: the same member can still get a new limit while the wallet
  // payment stands.
  call_ok("update_session_details", details(member, "duration", 1800));
  EXPECT_EQ(text("SELECT limit_kind || '|' || limit_value FROM sessions WHERE id = " + std::to_string(bill)),
            "duration|1800");

  // Without a wallet payment the customer may change, and an unknown one fails on the reference.
  call_ok("remove_session_payment", {{"paymentId", h.scalar("SELECT id FROM payments")}});
  call_ok("update_session_details", details(nullptr, "open", nullptr));
  // Only the prefix is compared, since the text after the colon is the detail of the failure.
  EXPECT_TRUE(h.call_error("update_session_details", details(999, "open", nullptr)).starts_with("ذخیره ناموفق بود: "));
}

}  // namespace
}  // namespace tallyhub::testing
