/*
 * Drives the restore_backup command end to end on temporary databases, and the page copy beneath
 * it directly. A typical test takes a backup, renames the club, restores, and reads the club name
 * to learn which database is live. The refusal cases check that nothing was replaced and no safety
 * copy was made. The concurrency tests hold a write lock on the live database so that a restore
 * stalls at a known step, then release it and wait for the reply. Safety copies are named by the
 * clock's second, so tests that restore twice depend on when the clock is moved.
 */
#include "commands/restore.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "commands/backup_files.hpp"
#include "commands/office_support.hpp"
#include "database/migrations.hpp"
#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

namespace fs = std::filesystem;
using commands::json;

// The clock and the documents override are declared before the harness, so they are in place when
// it is built and are removed only after it is gone.
class RestoreTest : public ::testing::Test {
 protected:
  // Backups go to "dest", test files to "picked" and safety copies to "backups", so each folder
  // can be listed without the others' files.
  RestoreTest() {
    h.call("set_backup_destination", {{"destination", (h.dir().path() / "dest").string()}});
    fs::create_directories(picked());
  }
  fs::path picked() const { return h.dir().path() / "picked"; }
  fs::path safety_folder() const { return h.dir().path() / "backups"; }
  std::string club_name() { return h.call("get_club_data")["clubName"]; }
  // A backup of the database as it is now, taken at the current clock.
  std::string backup_now() { return h.call("run_backup_now")["destination"]; }
  std::string restore_error(const std::string& source) { return h.call_error("restore_backup", {{"source", source}}); }

  ScopedClock clock{1700000000};
  ScopedDocuments docs{std::nullopt};
  CommandHarness h;
};

TEST_F(RestoreTest, RefusalsLeaveTheLiveDatabaseAndTheChosenFileAlone) {
  const std::string backup = backup_now();
  // Renamed after the backup, so that wrongly accepting a file copied from it would show up as a
  // changed club name.
  h.call("set_club_name", {{"name", "Live"}});
  clock.set(1700000100);

  const fs::path other = picked() / "other.db";
  exec_on(other, "CREATE TABLE club_settings (key TEXT, value TEXT); CREATE TABLE notes (t TEXT);");
  const fs::path no_versions = picked() / "no-versions.db";
  // This file has the three tables but no version row, so it gets past the check that refuses
  // other.db and fails later, when the version is read.
  exec_on(no_versions,
          "CREATE TABLE club_settings (key TEXT, value TEXT); CREATE TABLE backup_history (id INTEGER);"
          "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER);");
  const fs::path newer = picked() / "newer.db";
  fs::copy_file(backup, newer);
  // One above the highest version this program knows, 9, on an otherwise valid backup.
  exec_on(newer, "INSERT INTO schema_migrations VALUES (10, 0)");
  write_file(picked() / "empty.db", "");
  // Ten bytes, fewer than the 16-byte signature at the start of an SQLite file.
  write_file(picked() / "short.db", "SQLite for");
  // 8 + 100 = 108 bytes, enough for a whole 100-byte SQLite header, so this file is refused for
  // its content and not for being short.
  write_file(picked() / "picture.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'p'));
  fs::create_directories(picked() / "folder.db");

  struct Case {
    fs::path source;
    std::string error;
    // Set where the message ends in a detail that the test does not pin down; only its beginning
    // is compared.
    bool prefix_only;
  };
  const std::vector<Case> cases = {
      {picked() / "missing.db", "فایل نسخه پشتیبان پیدا نشد", false},
      {picked() / "folder.db", "فایل نسخه پشتیبان پیدا نشد", false},
      {picked() / "empty.db", "فایل انتخابی قابل خواندن نیست", false},
      {picked() / "short.db", "فایل انتخابی قابل خواندن نیست", false},
      {picked() / "picture.png", "فایل انتخابی یک پایگاه داده معتبر نیست", false},
      {other, "این فایل نسخه پشتیبان تالی هاب نیست", false},
      {no_versions, "خواندن نسخه پشتیبان ناموفق بود: ", true},
      {newer, "نسخه پشتیبان از این نسخه برنامه جدیدتر است", false},
      {h.database().db_path, "فایل انتخابی همان پایگاه داده در حال استفاده است", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.string());
    // A missing file and a folder have no bytes to compare. The live database is a regular file,
    // so its bytes are compared too.
    const std::string bytes_before = fs::is_regular_file(c.source) ? read_file(c.source) : "";
    const std::string error = restore_error(c.source.string());
    if (c.prefix_only) {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(club_name(), "Live");
    EXPECT_TRUE(names_in(safety_folder()).empty()) << "no safety copy";
    if (fs::is_regular_file(c.source)) {
      EXPECT_EQ(read_file(c.source), bytes_before);
    }
  }
  // missing.db is absent from the list as well: checking a path must not create a database there.
  EXPECT_EQ(names_in(picked()), (std::vector<std::string>{"empty.db", "folder.db", "newer.db", "no-versions.db",
                                                          "other.db", "picture.png", "short.db"}))
      << "the read-only checks left no journal beside the chosen files";
}

TEST_F(RestoreTest, RestoreBringsBackTheBackupKeepsASafetyCopyAndRecordsItself) {
  h.call("set_club_name", {{"name", "Before"}});
  const std::string backup = backup_now();
  const std::string backup_bytes = read_file(backup);
  h.call("set_club_name", {{"name", "After"}});
  ASSERT_TRUE(
      h.connect().exec("INSERT INTO expenses (title, amount, spent_at, created_at) VALUES ('rent', 5, 1, 1)").ok());
  clock.set(1700000500);

  const json reply = h.call("restore_backup", {{"source", backup}});
  // The clock started at 22:13:20 UTC on that day and was moved on 500 seconds, 8 minutes 20,
  // which gives 22-21-40 in the name.
  const fs::path safety = safety_folder() / "before-restore-2023-11-14_22-21-40.db";
  const std::string message = "اطلاعات از نسخه پشتیبان بازیابی شد؛ نسخه ایمنی: " + safety.string();
  EXPECT_EQ(reply.dump(), (json{{"success", true}, {"message", message}, {"destination", backup}}).dump());

  EXPECT_EQ(club_name(), "Before");
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM expenses"), 0);
  const json history = h.call("list_backup_history");
  ASSERT_EQ(history.size(), 1u) << "the backup's own history (empty when it was taken) plus the restore";
  EXPECT_EQ(history[0]["createdAt"], 1700000500);
  EXPECT_EQ(history[0]["destination"], backup);
  EXPECT_EQ(history[0]["message"], message);
  EXPECT_EQ(scalar_on(safety, "SELECT COUNT(*) FROM expenses"), 1) << "the safety copy holds what was replaced";
  EXPECT_EQ(read_file(backup), backup_bytes) << "the chosen backup is never changed";
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM pragma_journal_mode WHERE journal_mode = 'wal'"), 1);

  // A safety copy is itself a backup.
  clock.set(1700000600);
  // The clock was moved first because this restore makes its own safety copy, and in the same
  // second its name would be that of the file being restored.
  h.call("restore_backup", {{"source", safety.string()}});
  EXPECT_EQ(club_name(), "After");
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM expenses"), 1);
}

TEST_F(RestoreTest, SourceTextIsUsedAsSentAndACopiedLiveFileIsAcceptedReadOnly) {
  h.call("set_club_name", {{"name", "Copied"}});
  // Moves the write-ahead log into the main file. Without it the new name could still sit in the
  // log, which the plain file copy below does not take along.
  ASSERT_TRUE(h.connect().exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  fs::copy_file(h.database().db_path, picked() / "tallyhub.db");  // a file in write-ahead-log mode
  h.call("set_club_name", {{"name", "Live"}});
  // The extra "." step makes the text differ from the normalized path, so the reply and the
  // history show whether it was kept as sent.
  const std::string source = (picked() / "." / "tallyhub.db").string();
  const json reply = h.call("restore_backup", {{"source", source}});
  EXPECT_EQ(reply["destination"], source);
  EXPECT_EQ(h.call("list_backup_history")[0]["destination"], source);
  EXPECT_EQ(club_name(), "Copied");
}

TEST_F(RestoreTest, OlderSchemaIsMigratedAfterTheCopy) {
  const fs::path old = picked() / "old.db";
  {
    // The inner block closes this connection before the restore opens the file. Only the first
    // three migrations run, which leaves the file at version 3.
    auto conn = db::open_connection(old);
    ASSERT_TRUE(conn.ok());
    const auto& all = db::compiled_migrations();
    ASSERT_TRUE(db::run_migrations(*conn, std::vector<db::Migration>(all.begin(), all.begin() + 3)).ok());
    ASSERT_TRUE(conn->exec("INSERT INTO club_settings VALUES ('club_name', 'Old venue')").ok());
  }
  ASSERT_EQ(scalar_on(old, "SELECT MAX(version) FROM schema_migrations"), 3);
  h.call("restore_backup", {{"source", old.string()}});
  EXPECT_EQ(h.scalar("SELECT MAX(version) FROM schema_migrations"), 9);
  EXPECT_EQ(club_name(), "Old venue");
  EXPECT_EQ(h.call("list_backup_history").size(), 1u);
  EXPECT_EQ(scalar_on(old, "SELECT MAX(version) FROM schema_migrations"), 3) << "the chosen file stays old";
}

TEST_F(RestoreTest, SecondRestoreInTheSameSecondFindsItsSafetyNameTaken) {
  const std::string backup = backup_now();
  h.call("restore_backup", {{"source", backup}});
  h.call("set_club_name", {{"name", "Kept"}});
  // The clock has not moved since the first restore, so both want the same safety file name. The
  // second must stop there, before it replaces the live data, and "Kept" stays.
  const std::string error = restore_error(backup);
  EXPECT_EQ(error.rfind("ساخت نسخه پشتیبان ایمنی ناموفق بود: ", 0), 0u) << error;
  EXPECT_EQ(club_name(), "Kept");
}

TEST_F(RestoreTest, MainThreadCommandsAreAnsweredWhileARestoreRuns) {
  h.call("set_club_name", {{"name", "Before"}});
  const std::string backup = backup_now();
  h.call("set_club_name", {{"name", "During"}});
  clock.set(1700000500);

  // A writer holds the live database, so the restore waits at its copy step.
  auto writer = h.connect();
  // BEGIN IMMEDIATE takes the write lock at once. In write-ahead-log mode readers carry on, so the
  // commands below can answer while the copy cannot write.
  ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE").ok());
  std::promise<commands::Response> done;
  auto restored = done.get_future();
  // The callback refers to the local promise, so the test must wait for the reply before it
  // returns.
  ASSERT_TRUE(h.router().invoke_handler({"restore_backup", json{{"source", backup}}.dump(),
                                         [&](commands::Response r) { done.set_value(std::move(r)); }}));

  EXPECT_EQ(club_name(), "During");
  EXPECT_EQ(h.call("get_settings_password_status"), (json{{"hasPassword", false}}));
  EXPECT_EQ(h.call("list_backup_history").size(), 1u);
  // A wait of zero only polls. The timeout proves that the three answers above came while the
  // restore was still pending.
  EXPECT_EQ(restored.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // The lock must be released before get(), which would otherwise wait on a restore that is itself
  // waiting for this writer.
  ASSERT_TRUE(writer.exec("COMMIT").ok());
  const commands::Response r = restored.get();
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(club_name(), "Before");
}

// Of two restores at once the second is told that one is running, at once and with the live file
// untouched, rather than failing later on the safety copy's name that the first one took.
TEST_F(RestoreTest, ASecondRestoreWhileOneRunsIsToldSoAndChangesNothing) {
  h.call("set_club_name", {{"name", "Before"}});
  const std::string backup = backup_now();
  h.call("set_club_name", {{"name", "During"}});

  // A writer holds the live database, so the first restore waits at its copy step.
  auto writer = h.connect();
  ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE").ok());
  std::promise<commands::Response> done;
  auto first = done.get_future();
  ASSERT_TRUE(h.router().invoke_handler({"restore_backup", json{{"source", backup}}.dump(),
                                         [&](commands::Response r) { done.set_value(std::move(r)); }}));
  // Its workspace is made once it holds the data folder.
  const auto has_workspace = [&] {
    for (const std::string& name : names_in(h.dir().path()))
      if (name.rfind(".restore-", 0) == 0) return true;
    return false;
  };
  // Each turn waits up to 5 ms on the first restore. The loop also ends if that restore finishes
  // early, so a failure reaches the assertion below instead of spinning forever.
  while (!has_workspace() && first.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout) {
  }
  ASSERT_TRUE(has_workspace());

  const std::string live_before = read_file(h.database().db_path);
  EXPECT_EQ(restore_error(backup),
            "بازیابی دیگری از نسخه پشتیبان هم\u200cاکنون در جریان است؛ پس از پایان آن، اگر هنوز لازم بود، "
            "دوباره تلاش کنید");
  EXPECT_EQ(read_file(h.database().db_path), live_before);
  // The first restore must still be pending here, or the refusal above would not have come from an
  // overlap.
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  ASSERT_TRUE(writer.exec("COMMIT").ok());
  const commands::Response r = first.get();
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(club_name(), "Before");
  EXPECT_EQ(names_in(safety_folder()).size(), 1u) << "one safety copy, the first restore's";
}

TEST(OnlineCopy, GivesUpAfterTheAllowedBusyAnswersAndSucceedsOnceFree) {
  TempDataDir live, backup;
  auto destination = live.connect();
  // With no busy timeout SQLite reports the lock at once, so the copy's own policy alone decides
  // when to give up.
  sqlite3_busy_timeout(destination.handle(), 0);
  auto source = backup.connect();
  auto writer = live.connect();
  ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE").ok());
  const commands::OnlineCopyPolicy policy{64, std::chrono::milliseconds(0), 3};
  // The last two arguments are error prefixes. The message begins with "step", so the lock was met
  // while copying and not while starting.
  auto busy = commands::copy_database_online(source.handle(), destination.handle(), policy, "start", "step");
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error(),
            "step: برنامه دیگری پایگاه داده را در دست دارد؛ کمی بعد دوباره تلاش کنید (\u2066database is locked\u2069)");
  ASSERT_TRUE(writer.exec("ROLLBACK").ok());
  // The same two connections are used again, so the attempt that gave up must not have left a copy
  // open on them.
  EXPECT_TRUE(commands::copy_database_online(source.handle(), destination.handle(), policy, "start", "step").ok());
}

}  // namespace
}  // namespace tallyhub::testing
