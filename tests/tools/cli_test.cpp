// The command-line tool's contract, run as a separate process.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "commands/command_table.hpp"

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
