/*
 * Decides when the automatic backup is due, and tests this at three levels: the decision from
 * plain values, one check against a real database, and the loop that repeats the check. Time moves
 * only when a test sets the clock, so days pass without waiting. The check reads the stored
 * destination and the backup history, and a backup that succeeds adds to that history, which is
 * what makes the next check not due. An empty result means no backup was tried; a filled one holds
 * either the backup or its error.
 */
#include "commands/daily_backup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/office_support.hpp"
#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

namespace fs = std::filesystem;
using commands::daily_backup_folder;
using commands::json;

TEST(DailyBackupDecision, Table) {
  const int64_t now = 1700000000;
  struct Case {
    const char* what;
    std::string destination;
    // Empty when no backup has been made yet.
    std::optional<int64_t> newest;
    // Empty when no backup is to be made now.
    std::optional<std::string> folder;
  };
  // A day is 86 400 seconds and is due at exactly that age. For the INT64_MIN row, now minus
  // newest does not fit in int64_t, so the age cannot come from a plain subtraction.
  const std::vector<Case> cases = {
      {"exactly a day old", "/b", now - 86400, "/b"},
      {"a second short of a day", "/b", now - 86399, std::nullopt},
      {"made just now", "/b", now, std::nullopt},
      {"never backed up", "/b", std::nullopt, "/b"},
      {"dated in the future (clock set back)", "/b", now + 1, "/b"},
      {"dated far in the future", "/b", INT64_MAX, "/b"},
      {"dated far in the past", "/b", INT64_MIN, "/b"},
      {"blank destination", " \t ", std::nullopt, std::nullopt},
      {"empty destination", "", now - 999999, std::nullopt},
      {"destination used trimmed", "  /mnt/usb/b \u3000", now - 90000, "/mnt/usb/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(daily_backup_folder(now, c.destination, c.newest), c.folder) << c.what;
}

class DailyCheckTest : public ::testing::Test {
 protected:
  // No test creates this folder itself.
  fs::path dest() const { return h.dir().path() / "daily"; }
  int64_t history_rows() { return h.scalar("SELECT COUNT(*) FROM backup_history"); }
  CommandHarness h;
  ScopedClock clock{1700000000};
  // Without a Documents folder there is no default place, so a blank destination really means no
  // backup.
  ScopedDocuments docs{std::nullopt};
};

TEST_F(DailyCheckTest, BacksUpWhenDueIntoTheDestinationWithTheDailyMessage) {
  h.call("set_backup_destination", {{"destination", " " + dest().string() + " "}});
  auto made = commands::run_daily_backup_check(h.database());
  // Two separate questions: was a backup tried, and did it succeed.
  ASSERT_TRUE(made && made->ok()) << (made ? made->error() : "no backup");
  // 1700000000 is 2023-11-14 22:13:20 in UTC, and the name is built from it. The spaces around the
  // stored path are gone.
  EXPECT_EQ((*made)->destination, (dest() / "tallyhub-2023-11-14_22-13-20.db").string());
  EXPECT_EQ(h.call("list_backup_history")[0]["message"],
            "پشتیبان‌گیری خودکار روزانه با موفقیت انجام شد");

  clock.set(1700000000 + 86399);
  EXPECT_FALSE(commands::run_daily_backup_check(h.database())) << "not a day yet";
  clock.set(1700000000 + 86400);
  EXPECT_TRUE(commands::run_daily_backup_check(h.database()));
  // The check that was not due left no row.
  EXPECT_EQ(history_rows(), 2);
}

TEST_F(DailyCheckTest, AnEntryDatedInTheFutureMakesOneBackupDueNotOneEveryHour) {
  h.call("set_backup_destination", {{"destination", dest().string()}});
  // 1800000000 stays ahead of every time the clock reaches here. If this row went on counting as
  // the newest, each later check would be due again.
  ASSERT_TRUE(h.connect()
                  .exec("INSERT INTO backup_history (destination, created_at, success, message) "
                        "VALUES ('ahead', 1800000000, 1, 'm')")
                  .ok());
  auto made = commands::run_daily_backup_check(h.database());
  ASSERT_TRUE(made && made->ok()) << "a future entry is due";
  clock.set(1700000000 + 3600);
  EXPECT_FALSE(commands::run_daily_backup_check(h.database())) << "the day counts from the backup just made";
  clock.set(1700000000 + 86400);
  EXPECT_TRUE(commands::run_daily_backup_check(h.database()));
  // The inserted row and the two backups.
  EXPECT_EQ(history_rows(), 3);
}

TEST_F(DailyCheckTest, FailedEntriesDoNotCountAndABlankDestinationMakesNothing) {
  // Dated at the current second, so if a failed entry counted, the last check of this test would
  // not be due.
  ASSERT_TRUE(h.connect()
                  .exec("INSERT INTO backup_history (destination, created_at, success, message) "
                        "VALUES ('x', 1700000000, 0, 'failed')")
                  .ok());
  EXPECT_FALSE(commands::run_daily_backup_check(h.database())) << "no Documents folder: no fall-back";
  EXPECT_FALSE(fs::exists(h.dir().path() / "backups" / "tallyhub-2023-11-14_22-13-20.db"));
  h.call("set_backup_destination", {{"destination", dest().string()}});
  auto made = commands::run_daily_backup_check(h.database());
  ASSERT_TRUE(made && made->ok()) << "the failed entry is ignored";
}

TEST_F(DailyCheckTest, FailedBackupIsDroppedAndTriedAgainAtTheNextCheck) {
  // A plain file stands where the path needs a folder, so the backup cannot be written there.
  write_file(h.dir().path() / "not-a-folder", "x");
  h.call("set_backup_destination", {{"destination", (h.dir().path() / "not-a-folder" / "b").string()}});
  auto failed = commands::run_daily_backup_check(h.database());
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->ok());
  // The failure leaves no row, so nothing holds back the check a minute later.
  EXPECT_EQ(history_rows(), 0);
  h.call("set_backup_destination", {{"destination", dest().string()}});
  clock.set(1700000060);
  auto made = commands::run_daily_backup_check(h.database());
  ASSERT_TRUE(made && made->ok());
}

TEST_F(DailyCheckTest, LoopWaitsFirstThenAtEachIntervalAndReadsTheStateEveryTime) {
  h.call("set_backup_destination", {{"destination", dest().string()}});
  std::vector<std::chrono::milliseconds> waits;
  int states = 0;
  commands::daily_backup_loop(
      [&]() -> std::optional<db::Database> {
        // Counts how often the loop asks for the database. After the first empty answer the loop
        // must go on, not stop.
        ++states;
        if (states == 1) return std::nullopt;  // not registered yet: the check is skipped
        return h.database();
      },
      {std::chrono::seconds(60), std::chrono::seconds(3600)},
      [&](std::chrono::milliseconds d) {
        // The fourth wait returns false and ends the loop before another check. So: wait, skipped
        // check, wait, backup, wait, backup, last wait, which gives three states and two backups.
        waits.push_back(d);
        clock.set(1700000000 + static_cast<int64_t>(waits.size()) * 86400);  // a day per wait
        return waits.size() < 4;
      });
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(60), std::chrono::seconds(3600),
                                                           std::chrono::seconds(3600), std::chrono::seconds(3600)}));
  EXPECT_EQ(states, 3);
  EXPECT_EQ(history_rows(), 2) << "the second and the third check made a backup";
}

TEST_F(DailyCheckTest, BackupOnRequestPushesTheNextOneAndAResetMakesItDue) {
  h.call("set_backup_destination", {{"destination", dest().string()}});
  h.call("run_backup_now");
  // A backup made by hand starts the day as well; this is one second short of it.
  clock.set(1700000000 + 86399);
  EXPECT_FALSE(commands::run_daily_backup_check(h.database()));
  // The next check needs a destination to act at all, so the reset must leave that setting in
  // place.
  h.call("reset_database");
  EXPECT_TRUE(commands::run_daily_backup_check(h.database())) << "an emptied history is due at once";
}

}  // namespace
}  // namespace tallyhub::testing
