/*
 * Tests database backups from the naming and pruning functions up to run_backup_now on a real
 * database. A backup is copied under a temporary name, flushed to disk and recorded in the
 * history, and older backups in the folder are pruned to seven. The clock's second forms the file
 * name, so tests that need several backups in one folder move the clock between them. Failures are
 * provoked with real means such as file locks, size limits, triggers and a killed process, and the
 * folder and history are then checked for leftovers.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "commands/backup_files.hpp"
#include "commands/office_support.hpp"
#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

namespace fs = std::filesystem;
using commands::json;

// Times before 1970 need rounding down: -1 belongs to day -1 at second 86399, where truncating
// division would give day 0 and a negative second. -86400 checks that an exact day boundary is not
// moved one day further. The last case is the final second a four-digit year can hold.
TEST(BackupNames, TimestampIsUtcWithFloorDivision) {
  struct Case {
    int64_t seconds;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{0, "1970-01-01_00-00-00"},
                                         {1700000000, "2023-11-14_22-13-20"},
                                         {951782400, "2000-02-29_00-00-00"},
                                         {-1, "1969-12-31_23-59-59"},
                                         {-86400, "1969-12-31_00-00-00"},
                                         {253402300799, "9999-12-31_23-59-59"}}) {
    EXPECT_EQ(commands::format_backup_timestamp(c.seconds), c.text) << c.seconds;
  }
}

// The check is of shape and not of calendar, so month 13 passes while a one-digit month or a
// letter among the digits fails. Pruning deletes by this form, so a looser match would put other
// files at risk.
TEST(BackupNames, OnlyTheExactFormCounts) {
  struct Case {
    const char* name;
    bool matches;
  };
  for (const Case& c : std::vector<Case>{{"tallyhub-2023-11-14_22-13-20.db", true},
                                         {"tallyhub-2023-13-99_99-99-99.db", true},
                                         {"tallyhub-2023-11-14_22-13-20.db.bak", false},
                                         {"TALLYHUB-2023-11-14_22-13-20.db", false},
                                         {"tallyhub-2023-1-14_22-13-20.db", false},
                                         {"before-restore-2023-11-14_22-13-20.db", false},
                                         {"tallyhub-2023-11-14 22-13-20.db", false},
                                         {"tallyhub-2023-11-14_22-13-2x.db", false},
                                         {"tallyhub-.db", false}}) {
    EXPECT_EQ(commands::is_backup_file_name(c.name), c.matches) << c.name;
  }
}

// Works on one-byte files, since pruning goes by name and needs no database. The folder name
// depends on the process id alone, so TearDown must empty it before the next test in the same
// process.
class PruneTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder); }
  void TearDown() override { fs::remove_all(folder); }
  void add(int day) { write_file(folder / name(day), "x"); }
  // The day is padded to two digits so that text order is date order; unpadded, day 8 would sort
  // after day 17.
  static std::string name(int day) {
    return "tallyhub-2024-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "_00-00-00.db";
  }
  fs::path folder = fs::temp_directory_path() / ("tallyhub-prune-" + std::to_string(::getpid()));
};

TEST_F(PruneTest, KeepsTheNewestSevenAndLeavesOtherNamesAlone) {
  for (int day = 1; day <= 8; ++day) add(day);
  for (const char* other : {"before-restore-2000-01-01_00-00-00.db", "tallyhub-2000-01-01_00-00-00.db.bak",
                            "TALLYHUB-2000-01-01_00-00-00.db", "notes.txt"})
    write_file(folder / other, "y");
  // The second argument names the backup just written, which pruning must spare.
  commands::prune_backups(folder, name(8));
  auto left = names_in(folder);
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](auto& n) { return commands::is_backup_file_name(n); }), 7);
  EXPECT_FALSE(fs::exists(folder / name(1)));
  EXPECT_TRUE(fs::exists(folder / name(8)));
  // Seven of the eight backups and the four files with other names make 11.
  EXPECT_EQ(left.size(), 11u) << "the four other names stay";
}

TEST_F(PruneTest, TheBackupJustWrittenSurvivesEvenWhenItsNameSortsOldest) {
  // Nine backups in all, so two must go. Day 1 sorts oldest but is protected, which moves the
  // deletions on to days 10 and 11 and leaves days 1 and 12 to 17.
  for (int day = 10; day <= 17; ++day) add(day);
  add(1);  // written now, after the clock was set back
  commands::prune_backups(folder, name(1));
  EXPECT_TRUE(fs::exists(folder / name(1)));
  EXPECT_FALSE(fs::exists(folder / name(10)));
  EXPECT_FALSE(fs::exists(folder / name(11)));
  EXPECT_EQ(names_in(folder).size(), 7u);
}

// The folder and seven files make eight names, one over the limit, and the oldest is the folder.
// It is kept, and day 2 must not be deleted to make up the number.
TEST_F(PruneTest, AFolderWithABackupNameCountsButIsNeverDeleted) {
  fs::create_directories(folder / name(1));
  for (int day = 2; day <= 8; ++day) add(day);
  commands::prune_backups(folder, name(8));
  EXPECT_TRUE(fs::is_directory(folder / name(1)));
  EXPECT_EQ(names_in(folder).size(), 8u) << "nothing else is deleted in its place";
}

// The fixed second 1700000000 is 2023-11-14 22:13:20 UTC, which is where the file name expected in
// most tests comes from. documents() lies inside the test's own folder, so a fallback to Documents
// does not reach the real one.
class BackupTest : public ::testing::Test {
 protected:
  fs::path documents() const { return h.dir().path() / "Documents"; }
  void set_destination(const std::string& d) { h.call("set_backup_destination", {{"destination", d}}); }
  CommandHarness h;
  ScopedClock clock{1700000000};
};

TEST_F(BackupTest, BackupIsACompleteSqliteCopyRecordedInTheHistory) {
  ScopedDocuments docs(documents());
  // A value to look for in the copy, to show that it holds this database's data.
  h.call("set_club_name", {{"name", "Arena"}});
  const fs::path dest = h.dir().path() / "dest";
  // The added spaces must be gone from the path in the reply.
  set_destination("  " + dest.string() + "  ");
  // Taken as raw text because the order of the keys is checked as well as their values.
  const auto raw = h.raw("run_backup_now", "{}");
  ASSERT_TRUE(raw.ok) << raw.text;
  const std::string file = (dest / "tallyhub-2023-11-14_22-13-20.db").string();
  EXPECT_EQ(raw.text, R"({"success":true,"message":"نسخه پشتیبان با موفقیت ساخته شد","destination":")" + file + R"("})")
      << "keys in their documented order";
  // The header of an SQLite file is 16 bytes with its closing zero, hence the explicit length.
  EXPECT_EQ(read_file(file).substr(0, 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(scalar_on(file, "SELECT COUNT(*) FROM stations"), h.scalar("SELECT COUNT(*) FROM stations"));
  EXPECT_EQ(scalar_on(file, "SELECT COUNT(*) FROM club_settings WHERE key='club_name' AND value='Arena'"), 1);
  // The newest migration number; a new migration changes it here and in the next test.
  EXPECT_EQ(scalar_on(file, "SELECT MAX(version) FROM schema_migrations"), 9);
  const json history = h.call("list_backup_history");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0], (json{{"id", 1},
                              {"destination", file},
                              {"createdAt", 1700000000},
                              {"success", true},
                              {"message", "نسخه پشتیبان با موفقیت ساخته شد"}}));
}

// The clock stands still, so both requests ask for the same file name. The refused one must not
// add a history row either.
TEST_F(BackupTest, SecondRequestInTheSameSecondIsRefusedAndLeavesTheFirstFile) {
  ScopedDocuments docs(documents());
  h.call("run_backup_now");
  EXPECT_EQ(h.call_error("run_backup_now"), commands::kBackupNameTaken);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM backup_history"), 1);
  const fs::path first = documents() / "TallyHub Backups" / "tallyhub-2023-11-14_22-13-20.db";
  EXPECT_EQ(scalar_on(first, "SELECT MAX(version) FROM schema_migrations"), 9) << "the refusal leaves the first file";
}

// Two backups started in the same second race for one name: one wins, the other is refused and
// never touches the winner's file, whichever finishes its copy first.
TEST_F(BackupTest, SameSecondPairsLeaveOneWholeBackupAndOneRefusal) {
  const fs::path dest = h.dir().path() / "dest";
  const db::Database database = h.database();
  // Thread timing differs from run to run, so the race is repeated. Each pair has its own second
  // and cannot clash with an earlier pair's file.
  for (int pair = 0; pair < 10; ++pair) {
    clock.set(1700000000 + pair);
    auto backup = [&] { return commands::make_backup(database, dest.string(), false); };
    auto first = std::async(std::launch::async, backup);
    auto second = std::async(std::launch::async, backup);
    std::vector<Result<commands::BackupResult>> results;
    // Both results are awaited before anything is checked, so neither copy is still being written.
    results.push_back(first.get());
    results.push_back(second.get());
    std::vector<std::string> made, refusals;
    for (const auto& r : results) {
      if (r)
        made.push_back(r->destination);
      else
        refusals.push_back(r.error());
    }
    // Stops here if the count is wrong, because made[0] is read below.
    ASSERT_EQ(made.size(), 1u) << "pair " << pair;
    EXPECT_EQ(refusals, std::vector<std::string>{std::string(commands::kBackupNameTaken)});
    // The check yields a single row saying ok for a sound file. It is done inside the loop because
    // ten backups exceed the limit of seven and the early ones are pruned later.
    EXPECT_EQ(scalar_on(made[0], "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check='ok'"), 1);
  }
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM backup_history"), 10);
  // Neither the winners nor the refused copies may leave a temporary file.
  for (const std::string& name : names_in(dest)) EXPECT_TRUE(commands::is_backup_file_name(name)) << name;
}

// A copy cut short by a kill keeps its temporary name, which no pruning or restore list counts,
// and the next backup clears it away.
TEST_F(BackupTest, ABackupKilledMidCopyLeavesNoFileUnderABackupName) {
  const char* cli = std::getenv("TALLYHUB_CLI");
  ASSERT_NE(cli, nullptr) << "TALLYHUB_CLI is set by the build";
  const fs::path dest = h.dir().path() / "dest";
  set_destination(dest.string());
  // Large enough that the copy takes a while to write.
  ASSERT_TRUE(h.connect()
                  .exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 160) "
                        "INSERT INTO club_settings SELECT 'filler' || i, hex(randomblob(250000)) FROM n")
                  .ok());
  // Gives 0 both when there is no temporary file and when it is still empty, so a positive size
  // means that writing has begun.
  auto partial_size = [&]() -> uintmax_t {
    for (const std::string& name : names_in(dest))
      if (commands::is_backup_temporary_name(name)) return fs::file_size(dest / name);
    return 0;
  };
  // The child may finish before it is caught, so there are up to five attempts. Each passes a
  // later second to the child, so its file name is not already taken.
  bool interrupted = false;
  for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
    const std::string data_dir = h.dir().path().string();
    const std::string now = std::to_string(1700000000 + attempt);
    const char* argv[] = {cli, "--data-dir", data_dir.c_str(), "--now", now.c_str(), "run_backup_now", nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, cli, nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    // Waits until the copy has bytes, the child has ended or 20 seconds have passed. The pause is
    // short so that the kill lands while the copy is still being written.
    while (partial_size() == 0 && ::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    // kill also succeeds on a child that has exited but has not been waited for, so its result
    // alone does not prove an interruption.
    interrupted = ::kill(child, SIGKILL) == 0 && partial_size() > 0;
    ::waitpid(child, &status, 0);
    // The wait status settles it: the child must have died from a signal and not by finishing.
    interrupted = interrupted && WIFSIGNALED(status);
  }
  ASSERT_TRUE(interrupted) << "no copy was caught mid-way";
  for (const std::string& name : names_in(dest)) {
    EXPECT_FALSE(commands::is_backup_file_name(name)) << name;
    EXPECT_EQ(name.rfind(".tallyhub-backup-", 0), 0u) << "only the temporary file and its journal: " << name;
  }
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM backup_history"), 0);

  // 100 seconds after 22:13:20 is 22:15:00, the time in the expected name.
  clock.set(1700000100);
  const json reply = h.call("run_backup_now");
  EXPECT_EQ(names_in(dest), std::vector<std::string>{"tallyhub-2023-11-14_22-15-00.db"}) << "the stale copy is gone";
  // The new backup must hold the filler rows too, so a short copy would show in the count.
  EXPECT_EQ(scalar_on(reply["destination"].get<std::string>(), "SELECT COUNT(*) FROM club_settings"),
            h.scalar("SELECT COUNT(*) FROM club_settings"));
}

// Four things lie beside a real backup: an abandoned copy with its journal, a copy in progress and
// a folder with a temporary name. The first two must go and the rest must stay.
TEST(BackupTemporaries, OnlyAnAbandonedCopyIsCleared) {
  TempDataDir dir;
  const fs::path folder = dir.path() / "dest";
  fs::create_directories(folder / ".tallyhub-backup-dir123.partial");
  write_file(folder / ".tallyhub-backup-old123.partial", "half");
  write_file(folder / ".tallyhub-backup-old123.partial-journal", "j");
  write_file(folder / ".tallyhub-backup-busy12.partial", "being written");
  write_file(folder / "tallyhub-2023-11-14_22-13-20.db", "kept");
  const int busy = ::open((folder / ".tallyhub-backup-busy12.partial").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  // The lock marks a copy as being written. flock belongs to the open file and not to the process,
  // so the cleanup meets it as a conflict even though the same process holds it.
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);
  commands::remove_stale_backup_temporaries(folder);
  ::close(busy);
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{".tallyhub-backup-busy12.partial", ".tallyhub-backup-dir123.partial",
                                      "tallyhub-2023-11-14_22-13-20.db"}));
}

TEST_F(BackupTest, DestinationFallsBackToDocumentsThenToTheDataFolder) {
  {
    ScopedDocuments docs(documents());
    EXPECT_EQ(h.call("get_backup_setting"), (json{{"destination", (documents() / "TallyHub Backups").string()}}));
    const json reply = h.call("run_backup_now");
    EXPECT_EQ(reply["destination"], (documents() / "TallyHub Backups" / "tallyhub-2023-11-14_22-13-20.db").string());
  }
  {
    // With no Documents folder known, the setting is answered as empty while the backup still goes
    // to backups in the data folder.
    ScopedDocuments none(std::nullopt);
    clock.set(1700000001);
    EXPECT_EQ(h.call("get_backup_setting"), (json{{"destination", ""}}));
    const json reply = h.call("run_backup_now");
    EXPECT_EQ(reply["destination"], (h.dir().path() / "backups" / "tallyhub-2023-11-14_22-13-21.db").string());
  }
}

TEST_F(BackupTest, StoredDestinationIsTrimmedOnWriteAndAnsweredAsStored) {
  ScopedDocuments docs(documents());
  set_destination("  /srv/backups \t");
  EXPECT_EQ(h.call("get_backup_setting"), (json{{"destination", "/srv/backups"}}));
  // Writing to the table directly skips the trimming, which shows that reading returns the stored
  // text unchanged.
  ASSERT_TRUE(h.connect().exec("UPDATE club_settings SET value='  /srv/b  ' WHERE key='backup_destination'").ok());
  EXPECT_EQ(h.call("get_backup_setting"), (json{{"destination", "  /srv/b  "}}));
  // A blank destination is stored as an empty value, and the setting then falls back to Documents.
  set_destination("   ");
  EXPECT_EQ(h.scalar("SELECT length(value) FROM club_settings WHERE key='backup_destination'"), 0);
  EXPECT_EQ(h.call("get_backup_setting"), (json{{"destination", (documents() / "TallyHub Backups").string()}}));
}

// A destination is a folder named from the root, and never the live data folder itself, by
// whatever spelling or link it is reached; a refusal leaves the stored one as it was.
TEST_F(BackupTest, ARelativeDestinationOrTheDataFolderIsRefused) {
  // The data folder is tried as itself, with a trailing slash, with dots and through a link, so
  // comparing the path texts would not be enough to recognise it.
  const fs::path data = h.database().data_dir;
  const fs::path other = h.dir().path() / "elsewhere";
  fs::create_directories(other);
  fs::create_symlink(data, other / "link-to-data");
  // The valid destination that must still be stored after each refusal.
  set_destination("/srv/backups");
  const std::string relative = "مقصد پشتیبان باید مسیر کامل یک پوشه باشد";
  // The zero-width non-joiners are written as escapes because they cannot be seen in the source.
  const std::string live = "پوشه داده\u200cهای برنامه نمی\u200cتواند مقصد پشتیبان باشد؛ پوشه دیگری انتخاب کنید";
  const std::pair<std::string, std::string> refused[] = {
      {"backups", relative},
      {" ./b ", relative},
      {"../x", relative},
      {"~/backups", relative},
      {"file:usb?mode=ro", relative},
      {data.string(), live},
      {data.string() + "/", live},
      {data.string() + "/.", live},
      {(data / "backups" / "..").string(), live},
      {(other / "link-to-data").string(), live},
  };
  for (const auto& [destination, error] : refused) {
    EXPECT_EQ(h.call_error("set_backup_destination", {{"destination", destination}}), error) << destination;
    EXPECT_EQ(h.call("get_backup_setting"), (json{{"destination", "/srv/backups"}}));
  }
  // The data folder alone is barred: a folder inside it, the one above it and an unrelated one are
  // accepted.
  for (const fs::path& accepted : {data / "backups", other, data.parent_path()}) {
    set_destination(accepted.string());
    EXPECT_EQ(h.call("get_backup_setting"), (json{{"destination", accepted.string()}}));
  }
}

// A destination whose path leaves the engine no room for the backup's name is said to be too
// long, with the longest it takes, in Persian alone (even with Persian folder names in it, the
// engine's words go to standard error only); nothing is written.
TEST_F(BackupTest, AFolderPastTheEnginesPathLimitIsSaidToBeTooLong) {
  // The limits are in bytes, and a Persian letter takes two in UTF-8, so the lengths come from the
  // string's size and not from a count of letters.
  fs::path dest = h.dir().path() / "پشتیبان";
  while (dest.string().size() < 440) dest /= std::string(30, 'b');
  // Each step of the loop adds 31 bytes, so it stops between 440 and 470. That leaves room for a
  // last part that brings the path to exactly 480, with one byte for the slash.
  dest /= std::string(480 - dest.string().size() - 1, 'c');
  ASSERT_EQ(dest.string().size(), 480u);
  set_destination(dest.string());
  ::testing::internal::CaptureStderr();
  const std::string error = h.call_error("run_backup_now");
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(error,
            "ساخت نسخه پشتیبان ناموفق بود: مسیر پوشه مقصد پشتیبان بیش از حد بلند است: 480 بایت، در حالی که "
            "پایگاه داده مسیری تا 472 بایت را می\u200cپذیرد؛ مسیر کوتاه\u200cتری انتخاب کنید");
  // The engine's English words must reach standard error, since the reply leaves them out.
  EXPECT_NE(logged.find("unable to open database"), std::string::npos) << logged;
  EXPECT_TRUE(names_in(dest).empty());
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM backup_history"), 0);

  // At the longest the engine takes, the backup is made.
  const fs::path longest = dest.parent_path() / std::string(472 - dest.parent_path().string().size() - 1, 'c');
  ASSERT_EQ(longest.string().size(), 472u);
  set_destination(longest.string());
  EXPECT_EQ(h.call("run_backup_now")["destination"], (longest / "tallyhub-2023-11-14_22-13-20.db").string());
}

// A plain file stands where a parent folder is needed. The error must name the full destination
// and give the cause in Persian.
TEST_F(BackupTest, FolderThatCannotBeMadeIsNamedWithThePersianReason) {
  write_file(h.dir().path() / "plain-file", "x");
  const fs::path dest = h.dir().path() / "plain-file" / "sub";
  set_destination(dest.string());
  EXPECT_EQ(h.call_error("run_backup_now"),
            "ساخت پوشه مقصد پشتیبان ناموفق بود: " + dest.string() + " (بخشی از مسیر پوشه نیست)");
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM backup_history"), 0);
}

TEST_F(BackupTest, ACopyThatFailsPartWayLeavesNoBrokenFileBehind) {
  const fs::path dest = h.dir().path() / "dest";
  set_destination(dest.string());
  // The random bytes double to 1,000,000 characters as hex, well over the limit of 262,144 bytes
  // set below.
  ASSERT_TRUE(h.connect().exec("INSERT INTO club_settings VALUES ('filler', hex(randomblob(500000)))").ok());
  // A file-size limit far below the copy's size (and above the live files' small writes) makes
  // the engine fail in the middle of writing the copy.
  std::signal(SIGXFSZ, SIG_IGN);
  // By default SIGXFSZ ends the process; with it ignored, a write past the limit fails with an
  // ordinary error that the command can report.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Lowering the soft limit alone keeps the hard one, so the process may raise it again
  // afterwards.
  small.rlim_cur = 256 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string error = h.call_error("run_backup_now");
  // Restored before the checks, so that the second backup and later tests can write large files
  // again.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(error.rfind("ساخت نسخه پشتیبان ناموفق بود: ", 0), 0u) << error;
  EXPECT_TRUE(names_in(dest).empty()) << "neither the broken copy nor its journal is kept";
  EXPECT_EQ(h.call("run_backup_now")["destination"], (dest / "tallyhub-2023-11-14_22-13-20.db").string())
      << "the name is free for the next try";
}

TEST_F(BackupTest, HistoryFailureIsReportedAndTheFileStays) {
  const fs::path dest = h.dir().path() / "dest";
  set_destination(dest.string());
  // The trigger makes the history insert fail after the copy itself has succeeded.
  ASSERT_TRUE(
      h.connect()
          .exec("CREATE TRIGGER no_history BEFORE INSERT ON backup_history BEGIN SELECT RAISE(ABORT, 'full'); END")
          .ok());
  // The two escapes are direction marks that keep the Latin text in order inside the Persian
  // sentence.
  EXPECT_EQ(h.call_error("run_backup_now"), "ثبت سابقه پشتیبان ناموفق بود: خطای پایگاه داده (\u2066full\u2069)");
  EXPECT_EQ(names_in(dest), std::vector<std::string>{"tallyhub-2023-11-14_22-13-20.db"});
}

TEST_F(BackupTest, RepeatedBackupsKeepSevenIncludingTheNewestAfterTheClockWentBack) {
  const fs::path dest = h.dir().path() / "dest";
  set_destination(dest.string());
  // Nine daily backups, of which the 14th and 15th are pruned and the 16th to the 22nd remain.
  for (int i = 0; i < 9; ++i) {
    clock.set(1700000000 + i * 86400);
    h.call("run_backup_now");
  }
  EXPECT_EQ(names_in(dest).size(), 7u);
  EXPECT_FALSE(fs::exists(dest / "tallyhub-2023-11-15_22-13-20.db"));
  // The new name now sorts before the others, so pruning by name alone would delete the backup
  // just made.
  clock.set(1600000000);  // set back by three years
  const json reply = h.call("run_backup_now");
  EXPECT_TRUE(fs::exists(reply["destination"].get<std::string>())) << "the backup just made is kept";
  EXPECT_EQ(names_in(dest).size(), 7u);
}

TEST_F(BackupTest, HistoryListsTheFiftyNewestWithSuccessAsABoolean) {
  auto conn = h.connect();
  // Times run from 1000 to 1059, so the newest fifty end at 1010. The success values cycle through
  // 0, 1 and 2 to show that any nonzero number is read as true.
  for (int i = 0; i < 60; ++i) {
    auto st =
        conn.prepare("INSERT INTO backup_history (destination, created_at, success, message) VALUES (?1, ?2, ?3, 'm')");
    ASSERT_TRUE(st->bind_all("d" + std::to_string(i), int64_t{1000 + i}, int64_t{i % 3}).run().ok());
  }
  const json list = h.call("list_backup_history");
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list[0]["createdAt"], 1059);
  EXPECT_EQ(list[49]["createdAt"], 1010);
  EXPECT_EQ(list[0]["success"], true);   // stored 2
  EXPECT_EQ(list[1]["success"], true);   // stored 1
  EXPECT_EQ(list[2]["success"], false);  // stored 0
  // Checked as text to show that id comes first in each entry's keys, here with the newest row.
  EXPECT_EQ(h.raw("list_backup_history", "{}").text.substr(0, 20), R"([{"id":60,"destinati)");
}

// Replaces the disk flush for the life of the object.
class ScopedFileSync {
 public:
  // The installed function outlives the call, so the destructor must clear it before the locals it
  // refers to are gone.
  explicit ScopedFileSync(commands::FileSync sync) { commands::install_file_sync(std::move(sync)); }
  ~ScopedFileSync() { commands::install_file_sync({}); }
};

TEST_F(BackupTest, NewFileIsFlushedBeforeOlderOnesArePrunedAndAFailedFlushFailsTheBackup) {
  const fs::path dest = h.dir().path() / "dest";
  set_destination(dest.string());
  // These seven run before the hook is installed, so they fill the folder to the limit without
  // being counted.
  for (int i = 0; i < 7; ++i) {
    clock.set(1700000000 + i);
    h.call("run_backup_now");
  }
  const fs::path oldest = dest / "tallyhub-2023-11-14_22-13-20.db";
  // Declared before the hook object, and so destroyed after it: the hook holds references to both
  // variables.
  std::vector<size_t> seen_at_flush;
  bool fail = false;
  ScopedFileSync sync([&](const fs::path& file) -> Result<void> {
    seen_at_flush.push_back(names_in(dest).size());  // seven older ones and the new one: nothing pruned yet
    if (fail) return Err{"Input/output error"};
    return commands::sync_file_and_folder(file);
  });
  clock.set(1700000100);
  h.call("run_backup_now");
  EXPECT_EQ(seen_at_flush, std::vector<size_t>{8});
  EXPECT_FALSE(fs::exists(oldest));

  fail = true;
  clock.set(1700000200);
  // Seven names, as the previous backup has already pruned the oldest.
  const auto before = names_in(dest);
  EXPECT_EQ(h.call_error("run_backup_now"),
            "ساخت نسخه پشتیبان ناموفق بود: خطای خواندن یا نوشتن دیسک (\u2066Input/output error\u2069)");
  // The second 8 shows that the new copy was present when its flush failed, so its removal
  // afterwards is the command's own cleanup.
  EXPECT_EQ(seen_at_flush, (std::vector<size_t>{8, 8}));
  EXPECT_EQ(names_in(dest), before) << "no pruning and the unflushed file is gone";
  // Seven backups and one more succeeded; the failed one is not recorded.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM backup_history"), 8);
}

TEST_F(BackupTest, AFolderNamedLikeAnSqliteUriIsStillAPlainFolder) {
  // With URI names compiled into SQLite, "file:…?mode=ro" would otherwise be read as options.
  const fs::path before = fs::current_path();
  // The stored folder is relative, so it is resolved against the current folder, which is moved
  // into the test's own.
  fs::current_path(h.dir().path());
  // Stored as an older version took it: a folder relative to where the program started.
  ASSERT_TRUE(
      h.connect().exec("UPDATE club_settings SET value='file:usb?mode=ro' WHERE key='backup_destination'").ok());
  const auto r = h.raw("run_backup_now", "{}");
  // Put back before the assertion, which leaves the test on failure; the current folder is shared
  // by the whole process.
  fs::current_path(before);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_TRUE(fs::is_regular_file(h.dir().path() / "file:usb?mode=ro" / "tallyhub-2023-11-14_22-13-20.db"));
}

// The second argument is the configuration folder, with .config under home used when it is null. A
// leading $HOME is replaced by the home folder passed in.
TEST(BackupFolders, DocumentsFollowTheXdgUserDirsFile) {
  TempDataDir dir;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home / ".config");
  fs::create_directories(dir.path() / "cfg");
  EXPECT_EQ(commands::xdg_documents_folder(home.c_str(), nullptr), home / "Documents") << "no file";
  write_file(
      home / ".config" / "user-dirs.dirs",
      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/اسناد\"\n");
  EXPECT_EQ(commands::xdg_documents_folder(home.c_str(), nullptr), home / "اسناد");
  write_file(dir.path() / "cfg" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  EXPECT_EQ(commands::xdg_documents_folder(home.c_str(), (dir.path() / "cfg").c_str()), fs::path("/srv/docs"));
  write_file(dir.path() / "cfg" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=relative/docs\n");
  // The file under home still names another folder, so this also shows that a bad value in the
  // given configuration leads to Documents and not to that file.
  EXPECT_EQ(commands::xdg_documents_folder(home.c_str(), (dir.path() / "cfg").c_str()), home / "Documents")
      << "a value of neither form is ignored";
}

}  // namespace
}  // namespace tallyhub::testing
