// Opening play bills: the order of refusals, what is written, and one open bill per station.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "commands/sessions.hpp"
#include "support/bill_fixture.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

// 2025-03-01 08:30 UTC. An hour played from here falls under the normal price, as the 100 000
// expected for mode 2 below relies on.
constexpr int64_t kNow = 1740817800;

class StartSessionTest : public BillFixture {
 protected:
  // Station 1 is a PS5 (type 1, mode 1: 80 000, special 100 000 from 18:00); mode 5 is a PS4 mode.
  json start(json input) { return h.call("start_session", {{"input", std::move(input)}}); }
  std::string refuse(json input) { return h.call_error("start_session", {{"input", std::move(input)}}); }
  // Takes a bare table name. Within this class it hides any wider `count` that takes a whole
  // query.
  int64_t count(const std::string& table) { return h.scalar("SELECT COUNT(*) FROM " + table); }

  ScopedClock clock_{kNow};
};

TEST_F(StartSessionTest, WritesOneRunningBillWithOneOpenSegment) {
  // The limit value sent with "open" must be dropped, and the note must lose its surrounding
  // blanks, the no-break space at its end included.
  const json id = start({{"stationId", 1},
                         {"modeId", 2},
                         {"limitKind", "open"},
                         {"limitValue", 3600},
                         {"note", "  میز کنار پنجره \u00a0"}});
  ASSERT_TRUE(id.is_number_integer());
  const std::string where = " FROM sessions WHERE id = " + id.dump();
  // The conditions are joined into one value, so the result is 1 only when all of them hold; a
  // NULL in any compared column fails the check too.
  EXPECT_EQ(h.scalar("SELECT status = 'running' AND kind = 'play' AND limit_value IS NULL AND customer_id IS NULL "
                     "AND started_at = " +
                     std::to_string(kNow) + " AND created_at = started_at" + where),
            1);
  EXPECT_EQ(h.scalar("SELECT note = 'میز کنار پنجره'" + where), 1);
  // The segment carries its own copy of the names, prices and special hours. Minutes count from
  // midnight, so 1080 is 18:00, and an end of 0 is midnight.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM session_segments WHERE session_id = " + id.dump() +
                     " AND station_id = 1 AND station_name = 'PS5 1' AND tariff_mode_id = 2 AND mode_name = 'دو نفره' "
                     "AND hourly_price = 100000 AND special_hourly_price = 120000 AND special_enabled = 1 "
                     "AND special_start_minute = 1080 AND special_end_minute = 0 AND started_at = " +
                     std::to_string(kNow) + " AND ended_at IS NULL"),
            1);

  // Later edits of the mode do not reach the bill.
  exec("UPDATE tariff_modes SET hourly_price = 1, special_hourly_price = 1 WHERE id = 2");
  // One hour at the copied price gives 100 000; reading the mode again would give 1.
  clock_.set(kNow + 3600);
  const json b = h.call("get_session", {{"sessionId", id}});
  EXPECT_EQ(b["playAmount"], 100000);
  EXPECT_EQ(b["modeId"], 2);
}

TEST_F(StartSessionTest, LimitsAndBlankNotes) {
  // The two bills use different stations because each station can hold only one open bill. The
  // second also shows that an explicit null customer is accepted and that a note of blanks is
  // stored as an empty string, not NULL.
  const json duration = start({{"stationId", 1}, {"modeId", 1}, {"limitKind", "duration"}, {"limitValue", 1800}});
  EXPECT_EQ(h.scalar("SELECT limit_value FROM sessions WHERE id = " + duration.dump()), 1800);
  const json amount = start({{"stationId", 2},
                             {"modeId", 1},
                             {"limitKind", "amount"},
                             {"limitValue", 50000},
                             {"note", "   "},
                             {"customerId", nullptr}});
  EXPECT_EQ(h.scalar("SELECT limit_value = 50000 AND limit_kind = 'amount' AND note = '' FROM sessions WHERE id = " +
                     amount.dump()),
            1);
}

TEST_F(StartSessionTest, RefusalsInOrderWriteNothing) {
  // Prepares one obstacle for each later refusal: a paused bill on station 3, an inactive mode 3,
  // an inactive station 4 and an overpriced mode 2. The status update needs no WHERE, as this is
  // the only bill so far.
  start({{"stationId", 3}, {"modeId", 5}, {"limitKind", "open"}});
  exec("UPDATE sessions SET status = 'paused'");
  exec("UPDATE tariff_modes SET active = 0 WHERE id = 3");
  exec("UPDATE stations SET active = 0 WHERE id = 4");
  // Priced before tariffs had their bound.
  exec("UPDATE tariff_modes SET special_hourly_price = 1000000000000000 WHERE id = 2");
  // Counted after the setup, so the bill on station 3 is part of the baseline.
  const int64_t bills = count("sessions");
  const int64_t segments = count("session_segments");
  // Many inputs are wrong in more than one way, and the sentence expected is that of the earliest
  // check. Station 3 with mode 1 has both an open bill and a foreign tariff, and must report the
  // bill.
  struct Case {
    json input;
    const char* sentence;
  } cases[] = {
      // The limit is checked first, even on a station that already has a bill and with a wrong mode.
      {{{"stationId", 3}, {"modeId", 1}, {"limitKind", "Duration"}, {"limitValue", 60}},
       "نوع محدودیت بازی نامعتبر است"},
      {{{"stationId", 1}, {"modeId", 1}, {"limitKind", ""}}, "نوع محدودیت بازی نامعتبر است"},
      {{{"stationId", 1}, {"modeId", 1}, {"limitKind", " open"}}, "نوع محدودیت بازی نامعتبر است"},
      {{{"stationId", 3}, {"modeId", 1}, {"limitKind", "duration"}, {"limitValue", 0}}, "مدت بازی را وارد کنید"},
      {{{"stationId", 1}, {"modeId", 1}, {"limitKind", "duration"}, {"limitValue", -60}}, "مدت بازی را وارد کنید"},
      {{{"stationId", 1}, {"modeId", 1}, {"limitKind", "duration"}}, "مدت بازی را وارد کنید"},
      {{{"stationId", 1}, {"modeId", 1}, {"limitKind", "amount"}, {"limitValue", nullptr}}, "مبلغ بازی را وارد کنید"},
      // Then the open bill (a paused one counts), before the tariff.
      {{{"stationId", 3}, {"modeId", 1}, {"limitKind", "open"}},
       "این ایستگاه صورت‌حساب باز دارد"},
      {{{"stationId", 1}, {"modeId", 5}, {"limitKind", "open"}}, "تعرفه انتخابی برای این ایستگاه تعریف نشده است"},
      {{{"stationId", 1}, {"modeId", 3}, {"limitKind", "open"}}, "تعرفه انتخابی برای این ایستگاه تعریف نشده است"},
      {{{"stationId", 4}, {"modeId", 5}, {"limitKind", "open"}}, "تعرفه انتخابی برای این ایستگاه تعریف نشده است"},
      {{{"stationId", 999}, {"modeId", 1}, {"limitKind", "open"}}, "تعرفه انتخابی برای این ایستگاه تعریف نشده است"},
      {{{"stationId", 1}, {"modeId", 2}, {"limitKind", "open"}},
       "قیمت تعرفه «دو نفره» از حد مجاز بیشتر است؛ ابتدا آن را در تنظیمات ایستگاه‌ها اصلاح کنید"},
      // An unknown customer is left to the foreign key; the whole start rolls back.
      {{{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}, {"customerId", 999}}, "مشتری پیدا نشد"},
  };
  for (const auto& c : cases) EXPECT_EQ(refuse(c.input), c.sentence) << c.input.dump();
  EXPECT_EQ(count("sessions"), bills);
  EXPECT_EQ(count("session_segments"), segments);

  // A station type's own flag is not tested.
  exec("UPDATE station_types SET active = 0 WHERE id = 1");
  // This also shows that the refused starts on station 1, the rolled-back one with the unknown
  // customer among them, left it free.
  EXPECT_TRUE(start({{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}}).is_number_integer());
}

TEST_F(StartSessionTest, StationIsFreeAgainOnceItsBillIsClosed) {
  const json first = start({{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}});
  EXPECT_EQ(refuse({{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}}),
            "این ایستگاه صورت‌حساب باز دارد");
  // A stopped bill still waits for settlement and keeps its station; only settled and cancelled
  // ones release it. The statuses are written directly, so no payment is needed.
  exec("UPDATE sessions SET status = 'stopped' WHERE id = " + first.dump());
  EXPECT_EQ(refuse({{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}}),
            "این ایستگاه صورت‌حساب باز دارد");
  exec("UPDATE sessions SET status = 'settled' WHERE id = " + first.dump());
  const json second = start({{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}});
  exec("UPDATE sessions SET status = 'cancelled' WHERE id = " + second.dump());
  EXPECT_TRUE(start({{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}}).is_number_integer());
}

TEST_F(StartSessionTest, QuickStartsFromSeveralConnectionsOpenOneBill) {
  // Each start runs on its own connection; whatever interleaving the threads get, the
  // check inside the transaction and the unique index leave exactly one open bill.
  const db::Database database = h.database();
  constexpr int kStarts = 6;
  std::atomic<int> ready{0};
  // A slot that no thread wrote would keep "not run", which the check of known errors below
  // rejects. Each thread writes only its own slot, so the vector needs no lock.
  std::vector<Result<int64_t>> results(kStarts, Err{"not run"});
  std::vector<std::thread> threads;
  for (int i = 0; i < kStarts; ++i) {
    // `i` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      // Each thread waits until all six have arrived, so the starts overlap instead of running one
      // after another.
      ++ready;
      while (ready.load() < kStarts) std::this_thread::yield();
      results[i] = commands::start_session(database, {1, 1, "open", std::nullopt, std::nullopt, ""});
    });
  }
  // The results may be read only after every thread has been joined.
  for (auto& t : threads) t.join();
  int started = 0;
  for (const auto& r : results) {
    if (r.ok()) {
      ++started;
    } else {
      // A loser either saw the open bill, or failed while opening its own and reports that under
      // the general prefix, with the detail after the colon. Which one it gets depends on timing,
      // so both are accepted.
      const bool known = r.error() == "این ایستگاه صورت‌حساب باز دارد" ||
                         r.error().starts_with("شروع بازی ناموفق بود: ");
      EXPECT_TRUE(known) << r.error();
    }
  }
  EXPECT_EQ(started, 1);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM sessions WHERE station_id = 1"), 1);
  // A loser that had written part of its bill before failing would show here as an extra segment.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM session_segments"), 1);
}

TEST_F(StartSessionTest, TheIndexRefusesASecondOpenBillThatSlipsPastTheCheck) {
  // What a second writer would hit if it passed the check before the first committed.
  start({{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}});
  auto conn = h.connect();
  // Written past the command on a second connection, so only the index can refuse it. The status
  // differs from that of the running bill, which shows that the index treats the open statuses as
  // one group.
  auto r = conn.exec("INSERT INTO sessions (station_id, status, started_at, created_at) VALUES (1, 'paused', 0, 0)");
  ASSERT_FALSE(r.ok());
  // SQLite names the kind of constraint in its message, which tells this refusal from any other
  // failed insert.
  EXPECT_NE(r.error().find("UNIQUE"), std::string::npos) << r.error();
}

TEST_F(StartSessionTest, MissingOrIllTypedArgumentsAreRefusedBeforeAnyWork) {
  // Raw JSON text lets the test send what is wrong in form: a missing station, a station given as
  // a string and a fractional limit. None may be converted or filled in quietly.
  EXPECT_FALSE(h.raw("start_session", R"({"input":{"modeId":1,"limitKind":"open"}})").ok);
  EXPECT_FALSE(h.raw("start_session", R"({"input":{"stationId":"1","modeId":1,"limitKind":"open"}})").ok);
  EXPECT_FALSE(
      h.raw("start_session", R"({"input":{"stationId":1,"modeId":1,"limitKind":"open","limitValue":1.5}})").ok);
  EXPECT_EQ(count("sessions"), 0);
}

}  // namespace
}  // namespace tallyhub::testing
