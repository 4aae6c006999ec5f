// Chosen files as the engine reads them (a log or a hot journal beside, another page size, a
// sparse tail), copies left by killed restores, restores in the same second, and rows whose
// moments or amounts no command could have stored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "billing/money.hpp"
#include "commands/office_support.hpp"
#include "commands/restore.hpp"
#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

namespace fs = std::filesystem;
using commands::json;

const std::string kDamaged = "فایل نسخه پشتیبان آسیب دیده است و بازیابی نمی\u200cشود";
const std::string kTimes =
    "در نسخه پشتیبان زمان\u200cهایی پیش از سال 1970 یا پس از سال 9999 ثبت شده است و بازیابی نمی\u200cشود";
const std::string kAmounts = "در نسخه پشتیبان مبلغ\u200cهایی بیرون از حد مجاز ثبت شده است و بازیابی نمی\u200cشود";
const std::string kSafetyNameTaken = "ساخت نسخه پشتیبان ایمنی ناموفق بود: فایلی با همین نام از پیش وجود دارد";
const std::string kAlreadyRestoring =
    "بازیابی دیگری از نسخه پشتیبان هم\u200cاکنون در جریان است؛ پس از پایان آن، اگر هنوز لازم بود، دوباره تلاش کنید";

// A connection kept open by the test, so a log or a journal stays beside its file.
class Open {
 public:
  explicit Open(const fs::path& file) { sqlite3_open(file.c_str(), &db_); }
  ~Open() { sqlite3_close(db_); }
  Open(const Open&) = delete;
  Open& operator=(const Open&) = delete;
  void exec(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    if (rc != SQLITE_OK) throw std::runtime_error(text);
  }

 private:
  sqlite3* db_ = nullptr;
};

// Every row of every table but the history, as text: what a restore must carry over unchanged.
std::string content_of(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string out;
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN "
                     "('backup_history', 'sqlite_stat1', 'sqlite_sequence') ORDER BY name",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  for (const std::string& table : tables) {
    out += "[" + table + "]";
    sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\" ORDER BY rowid").c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto* text = sqlite3_column_text(st, i);
        out += text ? reinterpret_cast<const char*>(text) : "∅";
        out += "|";
      }
      out += "\n";
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

class RestoreSources : public ::testing::Test {
 protected:
  RestoreSources() {
    h.call("set_backup_destination", {{"destination", (h.dir().path() / "dest").string()}});
    fs::create_directories(corpus());
    h.call("save_customer", {{"input", {{"firstName", "Sara"}, {"phone", "0912"}}}});
    h.call("set_club_name", {{"name", "In the backup"}});
    good_ = h.call("run_backup_now")["destination"];
    h.call("set_club_name", {{"name", "Live"}});
  }
  fs::path corpus() const { return h.dir().path() / "corpus"; }
  fs::path copy_of_good(const std::string& name) const {
    const fs::path p = corpus() / name;
    fs::copy_file(good_, p);
    return p;
  }
  // Every byte of the live database, its log included, after a checkpoint that leaves the log
  // empty (a connection closing later may checkpoint it, which changes no content).
  std::string live_bytes() const {
    (void)h.connect().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const fs::path db = h.database().db_path;
    std::string wal = fs::exists(db.string() + "-wal") ? read_file(db.string() + "-wal") : "";
    return read_file(db) + "|" + wal;
  }
  const std::string& good() const { return good_; }
  std::string club_name() { return h.call("get_club_data")["clubName"]; }

  ScopedClock clock{1700000000};
  ScopedDocuments docs{std::nullopt};
  mutable CommandHarness h;
  std::string good_;
};

// A file with its log or hot journal beside it restores as the engine reads it; other page sizes
// restore with the content equal (the live file keeps its own page size).
TEST_F(RestoreSources, EachFileRestoresAsTheEngineReadsIt) {
  struct Case {
    std::string label;
    std::function<fs::path()> make;
    std::string club_name;
    std::function<std::string()> content;  // what the restored tables must hold; none: not compared
  };
  const std::vector<Case> cases = {
      {"a log with the newest change",
       [&] {
         const fs::path writer = copy_of_good("writer.db");
         Open conn(writer);
         conn.exec(
             "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
             "UPDATE club_settings SET value = 'From the log' WHERE key = 'club_name';"
             "UPDATE customers SET first_name = 'Sara in the log'");
         const fs::path pair = corpus() / "pair.db";
         fs::copy_file(writer, pair);
         fs::copy_file(writer.string() + "-wal", pair.string() + "-wal");
         EXPECT_GT(fs::file_size(pair.string() + "-wal"), 32u);
         return pair;
       },
       "From the log",
       {}},
      {"a hot journal of a change cut short",
       [&] {
         const fs::path writer = copy_of_good("journal-writer.db");
         Open conn(writer);
         // A small cache spills the change into the file before the commit that never comes.
         conn.exec(
             "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 2; BEGIN;"
             "UPDATE club_settings SET value = 'Half done' WHERE key = 'club_name';"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
             " INSERT INTO club_settings SELECT 'spilled-' || i, hex(randomblob(300)) FROM n");
         const fs::path hot = corpus() / "hot.db";
         fs::copy_file(writer, hot);
         fs::copy_file(writer.string() + "-journal", hot.string() + "-journal");
         EXPECT_NE(read_file(hot), read_file(good())) << "the change reached the file";
         return hot;
       },
       "In the backup", [&] { return content_of(good()); }},
  };
  std::vector<Case> all = cases;
  for (const int page_size : {512, 8192, 65536}) {
    all.push_back({"page size " + std::to_string(page_size),
                   [this, page_size] {
                     const fs::path p = copy_of_good("page-" + std::to_string(page_size) + ".db");
                     exec_on(p, "PRAGMA page_size = " + std::to_string(page_size) + "; VACUUM");
                     EXPECT_EQ(scalar_on(p, "PRAGMA page_size"), page_size);
                     return p;
                   },
                   "In the backup", [this] { return content_of(good()); }});
  }

  const int64_t live_page_size = h.scalar("PRAGMA page_size");
  int64_t moment = 1700000000;
  for (const Case& c : all) {
    SCOPED_TRACE(c.label);
    clock.set(moment += 100);
    h.call("set_club_name", {{"name", "Live"}});
    const fs::path source = c.make();
    const json reply = h.call("restore_backup", {{"source", source.string()}});
    EXPECT_TRUE(reply["success"].get<bool>());
    EXPECT_EQ(club_name(), c.club_name);
    EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
    EXPECT_EQ(h.scalar("PRAGMA page_size"), live_page_size);
    if (c.content) {
      EXPECT_EQ(content_of(h.database().db_path), c.content());
    }
  }
  EXPECT_EQ(h.call("list_customers")[0]["firstName"], "Sara");
}

// A side file beside the chosen file that the engine would take otherwise than whole, or that was
// not written with the chosen file, is refused with a sentence naming it (the operator may move it
// away and restore the main file alone); the live file keeps every byte and no safety copy is made.
TEST_F(RestoreSources, SideFilesThatAreNotReadWholeOrNotTheChosenFilesAreRefused) {
  const std::string move_away = "؛ آن را از کنار فایل بردارید تا فایل اصلی به\u200cتنهایی بازیابی شود";
  const auto unreadable = [&](const std::string& path) {
    return "فایل همراه «" + path + "» کنار نسخه پشتیبان کامل خوانده نمی\u200cشود" + move_away;
  };
  const auto foreign = [&](const std::string& path) {
    return "فایل همراه «" + path + "» کنار نسخه پشتیبان از همان فایل نیست" + move_away;
  };
  const auto half_done = [&](const std::string& path) {
    return "تراکنش نیمه\u200cتمامی که فایل همراه «" + path + "» نگه داشته است کامل برگردانده نمی\u200cشود" + move_away;
  };
  int n = 0;
  // A file in write-ahead mode with two changes in its log, copied as a pair while its writer is open.
  const auto logged_pair = [&](const fs::path& to) {
    const fs::path writer = copy_of_good("log-writer-" + std::to_string(++n) + ".db");
    Open conn(writer);
    conn.exec(
        "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
        "UPDATE club_settings SET value = 'From the log' WHERE key = 'club_name';"
        "UPDATE customers SET first_name = 'Sara in the log';"
        "UPDATE customers SET phone = '0913'");
    fs::copy_file(writer, to);
    fs::copy_file(writer.string() + "-wal", to.string() + "-wal");
  };
  // A change cut short, its hot journal beside the file.
  const auto hot_pair = [&](const fs::path& to) {
    const fs::path writer = copy_of_good("journal-writer-" + std::to_string(++n) + ".db");
    Open conn(writer);
    conn.exec(
        "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 2; BEGIN;"
        "UPDATE club_settings SET value = 'Half done' WHERE key = 'club_name';"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
        " INSERT INTO club_settings SELECT 'spilled-' || i, hex(randomblob(300)) FROM n");
    fs::copy_file(writer, to);
    fs::copy_file(writer.string() + "-journal", to.string() + "-journal");
  };
  const auto patch = [](const std::string& file, size_t at, unsigned char x) {
    std::string bytes = read_file(file);
    bytes.at(at) = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ x);
    write_file(file, bytes);
  };
  const size_t page = 4096;
  ASSERT_EQ(read_file(good())[18], 1) << "a backup is written in rollback mode";

  struct Case {
    std::string label;
    std::string suffix;
    std::function<void(const fs::path&)> make;  // the chosen file and its side file
    std::function<std::string(const std::string&)> error;
  };
  const std::vector<Case> cases = {
      {"the log of another backup", "-wal",
       [&](const fs::path& p) {
         fs::copy_file(good(), p);
         logged_pair(corpus() / "other.db");
         fs::copy_file(corpus() / "other.db-wal", p.string() + "-wal");
       },
       foreign},
      {"a log of another page size", "-wal",
       [&](const fs::path& p) {
         const fs::path other = copy_of_good("other-page.db");
         exec_on(other, "PRAGMA page_size = 8192; VACUUM");
         Open conn(other);
         conn.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; UPDATE customers SET phone = '1'");
         logged_pair(p);
         fs::copy_file(other.string() + "-wal", p.string() + "-wal", fs::copy_options::overwrite_existing);
       },
       foreign},
      {"a log whose header checksum is wrong", "-wal",
       [&](const fs::path& p) {
         logged_pair(p);
         patch(p.string() + "-wal", 24, 0x01);
       },
       unreadable},
      {"a log whose first frame has another salt", "-wal",
       [&](const fs::path& p) {
         logged_pair(p);
         patch(p.string() + "-wal", 32 + 8, 0x01);
       },
       unreadable},
      {"a log with frames of its generation past a broken one", "-wal",
       [&](const fs::path& p) {
         logged_pair(p);
         patch(p.string() + "-wal", 32 + (24 + page) + 24 + 100, 0x01);  // the second frame's page
       },
       unreadable},
      {"a log that is a named pipe", "-wal",
       [&](const fs::path& p) {
         fs::copy_file(good(), p);
         ASSERT_EQ(::mkfifo((p.string() + "-wal").c_str(), 0600), 0);
       },
       unreadable},
      {"a log that is a folder", "-wal",
       [&](const fs::path& p) {
         fs::copy_file(good(), p);
         fs::create_directories(p.string() + "-wal");
       },
       unreadable},
      {"a log that is a link to /dev/zero", "-wal",
       [&](const fs::path& p) {
         fs::copy_file(good(), p);
         fs::create_symlink("/dev/zero", p.string() + "-wal");
       },
       unreadable},
      {"a journal that links nowhere", "-journal",
       [&](const fs::path& p) {
         fs::copy_file(good(), p);
         fs::create_symlink(corpus() / "missing", p.string() + "-journal");
       },
       unreadable},
      {"a hot journal of another page size", "-journal",
       [&](const fs::path& p) {
         hot_pair(p);
         patch(p.string() + "-journal", 26, 0x18);  // the header's page size: 4096 becomes 2048
       },
       half_done},
      {"a hot journal with a record's checksum wrong", "-journal",
       [&](const fs::path& p) {
         hot_pair(p);
         // The first record follows the header's sector: page number, page, checksum.
         const std::string journal = read_file(p.string() + "-journal");
         const size_t sector = static_cast<unsigned char>(journal[20]) << 24 |
                               static_cast<unsigned char>(journal[21]) << 16 |
                               static_cast<unsigned char>(journal[22]) << 8 | static_cast<unsigned char>(journal[23]);
         patch(p.string() + "-journal", sector + 4 + page + 3, 0x01);
       },
       half_done},
      {"a journal cut in its first record", "-journal",
       [&](const fs::path& p) {
         hot_pair(p);
         fs::resize_file(p.string() + "-journal", 512 + 100);
       },
       half_done},
      {"a journal with a header that is not one", "-journal",
       [&](const fs::path& p) {
         fs::copy_file(good(), p);
         write_file(p.string() + "-journal", std::string(600, 'x'));
       },
       half_done},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path chosen = corpus() / ("side-" + std::to_string(++n) + ".db");
    c.make(chosen);
    const std::string live = live_bytes();
    EXPECT_EQ(h.call_error("restore_backup", {{"source", chosen.string()}}), c.error(chosen.string() + c.suffix));
    EXPECT_TRUE(live_bytes() == live) << "the live database changed";
    EXPECT_TRUE(names_in(h.dir().path() / "backups").empty()) << "no safety copy";
  }
  EXPECT_EQ(club_name(), "Live");
}

// A log or a hot journal with a sparse gigabyte after what the engine reads restores as the
// engine reads it, and the tail is never copied: the file size is limited well below it.
TEST_F(RestoreSources, ASparseTailOfASideFileIsNeverCopied) {
  const fs::path logged = corpus() / "tail-logged.db";
  {
    const fs::path writer = copy_of_good("tail-log-writer.db");
    Open conn(writer);
    conn.exec(
        "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
        "UPDATE club_settings SET value = 'Logged' WHERE key = 'club_name'");
    fs::copy_file(writer, logged);
    fs::copy_file(writer.string() + "-wal", logged.string() + "-wal");
  }
  const fs::path hot = corpus() / "tail-hot.db";
  {
    const fs::path writer = copy_of_good("tail-journal-writer.db");
    Open conn(writer);
    conn.exec(
        "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 2; BEGIN;"
        "UPDATE club_settings SET value = 'Half done' WHERE key = 'club_name';"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
        " INSERT INTO club_settings SELECT 'spilled-' || i, hex(randomblob(300)) FROM n");
    fs::copy_file(writer, hot);
    fs::copy_file(writer.string() + "-journal", hot.string() + "-journal");
  }
  constexpr uintmax_t kGiB = uintmax_t{1} << 30;
  fs::resize_file(logged.string() + "-wal", kGiB);
  fs::resize_file(hot.string() + "-journal", kGiB);

  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 64u << 20;
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  clock.set(1700000100);
  const commands::Response from_log = h.raw("restore_backup", json{{"source", logged.string()}}.dump());
  const std::string after_log = club_name();
  clock.set(1700000200);
  const commands::Response from_journal = h.raw("restore_backup", json{{"source", hot.string()}}.dump());
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_TRUE(from_log.ok) << from_log.text;
  EXPECT_EQ(after_log, "Logged");
  EXPECT_TRUE(from_journal.ok) << from_journal.text;
  EXPECT_EQ(club_name(), "In the backup") << "the change cut short is rolled back";
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM club_settings WHERE key LIKE 'spilled-%'"), 0);
}

// A file far larger than its header's pages is refused before it is copied: with the file size
// limited well below it, a copy would fail on the limit instead. A log beside such a file says
// which pages the engine reads, and only those are copied.
TEST_F(RestoreSources, ASparseTailIsNeverCopied) {
  constexpr uintmax_t kGiB = uintmax_t{1} << 30;
  const fs::path counted = copy_of_good("sparse.db");
  fs::resize_file(counted, kGiB);
  const fs::path uncounted = copy_of_good("sparse-uncounted.db");
  exec_on(uncounted, "PRAGMA user_version = 1");  // any change, so the count below is off by one
  {
    std::string bytes = read_file(uncounted);
    bytes[95] = static_cast<char>(bytes[95] ^ 0x01);  // the count is no longer valid for this change
    write_file(uncounted, bytes);
  }
  fs::resize_file(uncounted, kGiB);
  const fs::path logged = copy_of_good("sparse-logged.db");
  {
    Open conn(logged);
    conn.exec(
        "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
        "UPDATE club_settings SET value = 'Logged' WHERE key = 'club_name'");
    fs::copy_file(logged.string() + "-wal", corpus() / "sparse-pair.db-wal");
  }
  fs::copy_file(logged, corpus() / "sparse-pair.db");
  fs::resize_file(corpus() / "sparse-pair.db", kGiB);

  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 64u << 20;
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

  const std::string live = live_bytes();
  EXPECT_EQ(h.call_error("restore_backup", {{"source", counted.string()}}), kDamaged);
  EXPECT_EQ(h.call_error("restore_backup", {{"source", uncounted.string()}}), kDamaged);
  EXPECT_TRUE(live_bytes() == live) << "the live database changed";
  EXPECT_TRUE(names_in(h.dir().path() / "backups").empty()) << "no safety copy";
  const json reply = h.call("restore_backup", {{"source", (corpus() / "sparse-pair.db").string()}});

  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(reply["success"].get<bool>());
  EXPECT_EQ(club_name(), "Logged");
}

// What restores killed part-way left in the data folder goes at start and before each restore;
// the folder of a restore still running (locked) stays.
TEST_F(RestoreSources, CopiesOfKilledRestoresAreRemoved) {
  const struct {
    const char* label;
    std::function<void()> run;
  } cases[] = {
      {"before a restore",
       [&] {
         h.call("restore_backup", {{"source", good()}});
       }},
      {"before a refused restore",
       [&] {
         write_file(corpus() / "note.db", "not a database, only a note of some length");
         EXPECT_FALSE(h.call_error("restore_backup", {{"source", (corpus() / "note.db").string()}}).empty());
       }},
      {"at start", [&] { commands::remove_stale_restore_copies(h.dir().path()); }},
  };
  const fs::path data = h.dir().path();
  int64_t moment = 1700000000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clock.set(moment += 100);
    // An older version's plain copy with its journal, and a killed restore's folder.
    write_file(data / ".restore-AbC123", read_file(good()));
    write_file(data / ".restore-AbC123-journal", "journal");
    fs::create_directories(data / ".restore-XyZ789");
    write_file(data / ".restore-XyZ789" / "chosen.db", read_file(good()));
    fs::create_directories(data / ".restore-Held01");
    const int held = ::open((data / ".restore-Held01").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    c.run();
    std::vector<std::string> left;
    for (const std::string& name : names_in(data))
      if (name.rfind(".restore-", 0) == 0) left.push_back(name);
    EXPECT_EQ(left, std::vector<std::string>{".restore-Held01"});
    ::close(held);
    fs::remove_all(data / ".restore-Held01");
  }
}

// Restores of one second share the safety copy's name: only the one that claimed it writes it.
TEST_F(RestoreSources, RestoresOfOneSecondEachGetTheirOwnOutcome) {
  const fs::path safety = h.dir().path() / "backups" / "before-restore-2023-11-14_22-13-20.db";
  fs::create_directories(safety.parent_path());
  // Another restore has claimed the name and not yet written its copy.
  write_file(safety, "");
  const std::string live = live_bytes();
  EXPECT_EQ(h.call_error("restore_backup", {{"source", good()}}), kSafetyNameTaken);
  EXPECT_TRUE(live_bytes() == live) << "the live database changed";
  EXPECT_EQ(fs::file_size(safety), 0u) << "the other restore's file was written into";
  fs::remove(safety);

  // Three at once: one restores, each other is refused (told that a restore is running, or, had it
  // started only once the first was done, that the second's safety name is taken), and the copy
  // kept is the live data whole.
  const db::Database database = h.database();
  std::vector<Result<commands::BackupResult>> outcomes(3, Err{std::string()});
  {
    std::vector<std::thread> restores;
    for (auto& outcome : outcomes)
      restores.emplace_back(
          [&] { outcome = commands::restore_from_backup(database.db_path, database.data_dir, good()); });
    for (auto& t : restores) t.join();
  }
  int restored = 0;
  for (const auto& outcome : outcomes) {
    if (outcome) {
      ++restored;
      EXPECT_EQ(outcome->message, "اطلاعات از نسخه پشتیبان بازیابی شد؛ نسخه ایمنی: " + safety.string());
    } else {
      EXPECT_TRUE(outcome.error() == kAlreadyRestoring || outcome.error() == kSafetyNameTaken) << outcome.error();
    }
  }
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(scalar_on(safety, "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
  EXPECT_EQ(scalar_on(safety, "SELECT value = 'Live' FROM club_settings WHERE key = 'club_name'"), 1);
  EXPECT_EQ(club_name(), "In the backup");
}

// Bills, segments, payments and wallet rows with moments before 1970 or after the year 9999, or
// amounts past the bound, are refused with the live file unchanged; the bounds themselves pass.
TEST_F(RestoreSources, RowsPastTheStoredBoundsAreRefused) {
  constexpr int64_t T = billing::kMaxStoredTime;
  constexpr int64_t A = billing::kMaxAmount;
  struct Case {
    const char* label;
    int64_t started, ended, price, paid, wallet, total;
    std::string error;  // empty: restored
  };
  const std::vector<Case> cases = {
      {"moments and amounts at their bounds", 0, T, A, A, -A, A, ""},
      {"a bill started before 1970", -1, 1700000000, 80000, 1000, 1000, 1000, kTimes},
      {"a segment from -10^14 s", -100'000'000'000'000, 1700000000, 80000, 1000, 1000, 1000, kTimes},
      {"a segment past the year 9999", 1700000000, T + 1, 80000, 1000, 1000, 1000, kTimes},
      {"an hourly price past the bound", 1700000000, 1700003600, A + 1, 1000, 1000, 1000, kAmounts},
      {"a payment past the bound", 1700000000, 1700003600, 80000, A + 1, 1000, 1000, kAmounts},
      {"a wallet row below the bound", 1700000000, 1700003600, 80000, 1000, -A - 1, 1000, kAmounts},
      {"a bill total of 2^63 - 1", 1700000000, 1700003600, 80000, 1000, 1000, INT64_MAX, kAmounts},
  };
  int n = 0;
  int64_t moment = 1700000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    clock.set(moment += 100);
    const fs::path p = copy_of_good("bounds-" + std::to_string(++n) + ".db");
    const auto v = [](int64_t x) { return std::to_string(x); };
    exec_on(p,
            "INSERT INTO sessions (id, station_id, status, started_at, stopped_at, settled_at, play_amount,"
            " total_amount, created_at) VALUES (50, 1, 'settled', " +
                v(c.started) + ", " + v(c.ended) + ", " + v(c.ended) + ", " + v(c.total) + ", " + v(c.total) + ", " +
                v(c.started) +
                ");"
                "INSERT INTO session_segments (session_id, station_id, station_name, mode_name, hourly_price,"
                " special_hourly_price, special_enabled, special_start_minute, special_end_minute, started_at,"
                " ended_at) VALUES (50, 1, 'PS5 1', 'one', " +
                v(c.price) + ", " + v(c.price) + ", 0, 0, 0, " + v(c.started) + ", " + v(c.ended) +
                ");"
                "INSERT INTO payments (session_id, method, amount, created_at) VALUES (50, 'cash', " +
                v(c.paid) + ", " + v(c.ended) +
                ");"
                "INSERT INTO wallet_transactions (customer_id, amount, kind, created_at) VALUES (1, " +
                v(c.wallet) + ", 'charge', " + v(c.started) + ")");
    h.call("set_club_name", {{"name", "Live"}});
    const std::string live = live_bytes();
    if (c.error.empty()) {
      EXPECT_TRUE(h.call("restore_backup", {{"source", p.string()}})["success"].get<bool>());
      EXPECT_EQ(h.scalar("SELECT total_amount FROM sessions WHERE id = 50"), c.total);
    } else {
      EXPECT_EQ(h.call_error("restore_backup", {{"source", p.string()}}), c.error);
      EXPECT_TRUE(live_bytes() == live) << "the live database changed";
      EXPECT_EQ(club_name(), "Live");
    }
  }
}

}  // namespace
}  // namespace tallyhub::testing
