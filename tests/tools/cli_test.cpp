// The command-line tool's contract, run as a separate process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "database/database.hpp"

namespace {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* cli = std::getenv("TALLYHUB_CLI");
    ASSERT_NE(cli, nullptr) << "TALLYHUB_CLI is set by the build";
    cli_ = cli;
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("tallyhub-cli-" + std::to_string(rd()));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the tool with the given argument text (already quoted for the shell).
  CliRun run(const std::string& args) {
    const auto out = dir_.string() + ".out", err = dir_.string() + ".err";
    const std::string cmd = "'" + cli_ + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(cmd.c_str());
    CliRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
  }
  std::string data_dir() const { return "--data-dir '" + dir_.string() + "'"; }

  std::string cli_;
  std::filesystem::path dir_;
};

}  // namespace

TEST_F(Cli, PrintsTheReplyOnOneLine) {
  auto r = run(data_dir() + " --now 1700000000 get_game_settings");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"roundingStep\":1000,\"roundingMode\":\"up\",\"warningMinutes\":5,\"alarmTone\":\"voice\","
            "\"alarmVoice\":\"male\",\"alarmRepeat\":3,\"alarmVolume\":80,\"birthdayDiscountPercent\":10,"
            "\"prepayByDefault\":false,\"rentalGraceMinutes\":60}\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "backups"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "tallyhub.db"));
}

TEST_F(Cli, StoredCorruptRecordReadsAsDefaults) {
  ASSERT_EQ(run(data_dir() + " set_game_settings '{\"settings\":{\"roundingStep\":500}}'").status, 0);
  EXPECT_NE(run(data_dir() + " get_game_settings").out.find("\"roundingStep\":500"), std::string::npos);
  const std::string corrupt = "sqlite3 '" + (dir_ / "tallyhub.db").string() +
                              "' \"UPDATE club_settings SET value='{broken' WHERE key='game_settings'\"";
  ASSERT_EQ(std::system(corrupt.c_str()), 0);
  EXPECT_NE(run(data_dir() + " get_game_settings").out.find("\"roundingStep\":1000"), std::string::npos);
}

TEST_F(Cli, ExitCodes) {
  struct Case {
    std::string args;
    int status;
    const char* err;     // what stderr begins with, when given
    bool whole = false;  // stderr is err and nothing after it
  };
  const Case cases[] = {
      // JSON the router would refuse: its sentence alone, still bad usage.
      {data_dir() + " set_game_settings '{\"settings\":{},\"settings\":{}}'", 2,
       "فرمان set_game_settings: آرگومان args نامعتبر است: کلید تکراری در JSON\n", true},
      {data_dir() + " get_game_settings '{bad'", 2,
       "فرمان get_game_settings: آرگومان args نامعتبر است: متن JSON نامعتبر است\n", true},
      {data_dir() + " get_game_settings '[1]'", 2,
       "فرمان get_game_settings: آرگومان args نامعتبر است: شیء JSON لازم است\n", true},
      // A clock outside the moments the commands store.
      {data_dir() + " --now -1 get_game_settings", 2, nullptr},
      {data_dir() + " --now 253402300800 get_game_settings", 2, nullptr},
      {data_dir() + " set_game_settings '{\"settings\":{\"roundingMode\":\"Up\"}}'", 1, "روش گرد کردن نامعتبر است\n"},
      {data_dir() + " set_game_settings", 1, "فرمان set_game_settings: آرگومان settings ارسال نشده است\n"},
      // A refused value: the operator's sentence, then where it was for the developer.
      {data_dir() + " set_game_settings '{\"settings\":{\"roundingStep\":1.5}}'", 1,
       "پله گرد کردن باید عدد صحیح باشد\ncommand set_game_settings, argument settings\n", true},
      {data_dir() + " get_boards", 1, "فرمان get_boards یافت نشد\n"},
      // The tool has no window: these would otherwise answer null for nothing done.
      {data_dir() + " set_window_title '{\"title\":\"x\"}'", 1,
       "تغییر عنوان پنجره به پنجره برنامه نیاز دارد و ابزار خط فرمان پنجره\u200cای ندارد\n", true},
      {data_dir() + " open_browser_url '{\"url\":\"https://example.com\"}'", 1,
       "باز کردن مرورگر به پنجره برنامه نیاز دارد و ابزار خط فرمان پنجره\u200cای ندارد\n", true},
      {data_dir() + " open_file_directory '{\"filePath\":\"/tmp\"}'", 1,
       "باز کردن پوشه به پنجره برنامه نیاز دارد و ابزار خط فرمان پنجره\u200cای ندارد\n", true},
      {data_dir() + " --now soon get_game_settings", 2, nullptr},
      {"get_game_settings", 2, nullptr},
      {data_dir(), 2, nullptr},
      {data_dir() + " get_game_settings '{}' extra", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.empty());
    if (c.err) {
      EXPECT_EQ(c.whole ? r.err : r.err.substr(0, std::string(c.err).size()), c.err);
    }
  }
}

// Another program holding the write lock (a backup, the program itself) delays no command
// that only reads: the tool's start-up writes nothing to a file that is already prepared.
TEST_F(Cli, AReadRunsWhileAnotherProgramHoldsTheWriteLock) {
  ASSERT_EQ(run(data_dir() + " get_game_settings").status, 0);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "tallyhub.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Bounded well below the 60 s a write waits for the lock.
  const int raw = std::system(("timeout 20 '" + cli_ + "' " + data_dir() + " get_game_settings >/dev/null").c_str());
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
}

TEST_F(Cli, TheClockRunsFromTheEpochToTheEndOfTheYear9999) {
  for (const char* now : {"0", "253402300799"}) {
    SCOPED_TRACE(now);
    EXPECT_EQ(run(data_dir() + " --now " + now + " get_game_settings").status, 0);
  }
}

TEST_F(Cli, HelpListsEveryCommandAndSuggestsNearNames) {
  auto all = run("--help");
  EXPECT_EQ(all.status, 0);
  for (const auto& entry : tallyhub::commands::command_entries())
    EXPECT_NE(all.out.find("  " + std::string(entry.name) + " {"), std::string::npos) << entry.name;
  EXPECT_NE(all.out.find("  StartInput {\"stationId\": integer"), std::string::npos);

  // Alone or after the options a caller always passes, the same page.
  for (const std::string& before : {std::string(), data_dir() + " ", data_dir() + " --now 1700000000 "}) {
    SCOPED_TRACE(before);
    auto one = run(before + "help add_session_items");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out,
              "add_session_items {\"sessionId\": integer, \"items\": [{\"kind\": text, \"refId\": integer, "
              "\"quantity\": integer}]}\n");
    auto list = run(before + "help");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, all.out);
    auto two = run(before + "help start_session stop_session");
    EXPECT_EQ(two.status, 2);
    EXPECT_EQ(two.err.find("tallyhub-cli: help takes at most one command\n"), 0u) << two.err;
  }
  // Asking for help touches no data folder.
  EXPECT_FALSE(std::filesystem::exists(dir_));

  auto unknown = run(data_dir() + " list_customer");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err,
            "فرمان list_customer یافت نشد\ndid you mean: list_customers list_customer_levels save_customer\n");
  EXPECT_EQ(run("help stat_session").err.find("did you mean: start_session"),
            std::string("فرمان stat_session یافت نشد\n").size());
}

namespace {

void exec_sql(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

}  // namespace

// What a killed restore (its folder in the data folder) and a killed backup (its temporary file in
// the destination or the backups folder) left goes at the tool's next call; a copy still being
// written holds its lock and stays.
TEST_F(Cli, EachCallSweepsWhatKilledRestoresAndBackupsLeft) {
  namespace fs = std::filesystem;
  const fs::path dest = dir_ / "dest";
  ASSERT_EQ(run(data_dir() + " set_backup_destination '{\"destination\":\"" + dest.string() + "\"}'").status, 0);
  fs::create_directories(dest);
  const std::vector<fs::path> left = {dir_ / ".restore-AbC123" / "chosen.db", dest / ".tallyhub-backup-AbC123.partial",
                                      dest / ".tallyhub-backup-AbC123.partial-journal",
                                      dir_ / "backups" / ".tallyhub-backup-XyZ789.partial"};
  for (const fs::path& p : left) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "half a copy";
  }
  const fs::path held = dest / ".tallyhub-backup-Held01.partial";
  std::ofstream(held) << "being written";
  const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  auto r = run(data_dir() + " get_game_settings");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const fs::path& p : left) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_FALSE(fs::exists(dir_ / ".restore-AbC123"));
  EXPECT_TRUE(fs::exists(held)) << "a copy in progress is kept";
  ::close(fd);
}

// Another program's file under our name is refused before a byte of it is written; a file of
// the first migration's two tables alone, as the oldest versions left it, is ours.
TEST_F(Cli, AnotherProgramsDatabaseIsRefusedAndLeftAsItWas) {
  namespace fs = std::filesystem;
  struct Case {
    std::string label;
    std::string sql;
    bool ours;
  };
  const std::vector<Case> cases = {
      {"tables none of which are ours", "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('x')", false},
      {"one of our names beside others and no migration record",
       "CREATE TABLE customers (id INTEGER PRIMARY KEY); CREATE TABLE notes (t TEXT)", false},
      {"a migration table of another program",
       "CREATE TABLE schema_migrations (version TEXT); CREATE TABLE users (id INTEGER)", false},
      {"our first migration's two tables alone",
       "CREATE TABLE club_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
       "CREATE TABLE backup_history (id INTEGER PRIMARY KEY, destination TEXT NOT NULL,"
       " created_at INTEGER NOT NULL, success INTEGER NOT NULL, message TEXT NOT NULL)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path db = dir_ / "tallyhub.db";
    exec_sql(db, c.sql);
    const std::string before = slurp(db);
    auto r = run(data_dir() + " get_game_settings");
    if (c.ours) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, tallyhub::db::foreign_database_text(db) + "\n");
    EXPECT_TRUE(slurp(db) == before) << "the file was written";
    EXPECT_FALSE(fs::exists(db.string() + "-wal"));
    EXPECT_FALSE(fs::exists(db.string() + "-journal"));
  }
}

// A data folder whose path is longer than the database engine takes is said to be too long, not
// missing or read-only; the engine's own words come after, on a line of their own.
TEST_F(Cli, ADataFolderPastTheEnginesPathLimitIsSaidToBeTooLong) {
  std::filesystem::path deep = dir_;
  while (deep.string().size() < 600) deep /= std::string(40, 'd');
  const std::filesystem::path folder = deep / std::string(660 - deep.string().size() - 1, 'e');
  ASSERT_EQ(folder.string().size(), 660u);
  auto r = run("--data-dir '" + folder.string() + "' get_game_settings");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  const std::string said =
      "باز کردن پایگاه داده ناموفق بود: مسیر فایل پایگاه داده بیش از حد بلند است: 672 بایت، در حالی که پایگاه "
      "داده مسیری تا 504 بایت را می\u200cپذیرد؛ مسیر کوتاه\u200cتری انتخاب کنید\n";
  EXPECT_TRUE(r.err.ends_with(said)) << r.err;
  EXPECT_EQ(r.err.find("وجود ندارد"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("unable to open database file"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("unable to open database file"), r.err.rfind("unable to open database file"))
      << "the engine's words stay out of the Persian sentence";
}
