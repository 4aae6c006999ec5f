// Damaged and hostile backups: each one is refused, the live database keeps every byte, no
// safety copy is made and nothing is left behind; a good backup still restores.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/office_support.hpp"
#include "commands/restore.hpp"
#include "database/indexes.hpp"
#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

namespace fs = std::filesystem;
using commands::json;

const std::string kUnreadable = "فایل انتخابی قابل خواندن نیست";
const std::string kNotADatabase = "فایل انتخابی یک پایگاه داده معتبر نیست";
const std::string kNotFound = "فایل نسخه پشتیبان پیدا نشد";
const std::string kLiveFile = "فایل انتخابی همان پایگاه داده در حال استفاده است";
const std::string kNotOurs = "این فایل نسخه پشتیبان تالی هاب نیست";
const std::string kNewer = "نسخه پشتیبان از این نسخه برنامه جدیدتر است";
const std::string kNoVersion = "خواندن نسخه پشتیبان ناموفق بود: شماره نسخه پایگاه داده در آن ثبت نشده است";
const std::string kDamaged = "فایل نسخه پشتیبان آسیب دیده است و بازیابی نمی\u200cشود";
const std::string kForeignSchema = "ساختار نسخه پشتیبان با ساختار پایگاه داده این برنامه یکسان نیست";
const std::string kBrokenReferences = "در نسخه پشتیبان ردیف\u200cهایی به داده\u200cهای ناموجود اشاره می\u200cکنند";

class RestoreCorpus : public ::testing::Test {
 protected:
  RestoreCorpus() {
    h.call("set_backup_destination", {{"destination", (h.dir().path() / "dest").string()}});
    fs::create_directories(corpus());
    h.call("save_customer", {{"input", {{"firstName", "Sara"}, {"phone", "0912"}}}});
    h.call("set_club_name", {{"name", "In the backup"}});
    good_ = h.call("run_backup_now")["destination"];
    h.call("set_club_name", {{"name", "Live"}});
  }
  fs::path corpus() const { return h.dir().path() / "corpus"; }
  const std::string& good() const { return good_; }

  // A copy of the good backup changed by SQL run with foreign keys off and the schema writable.
  fs::path altered(const std::string& name, const std::string& sql) const {
    const fs::path p = corpus() / name;
    fs::copy_file(good_, p);
    exec_on(p, "PRAGMA foreign_keys = OFF;" + sql);
    return p;
  }
  // A copy of the good backup with bytes replaced at an offset (negative: from the end).
  fs::path patched(const std::string& name, long offset, unsigned char x) const {
    std::string bytes = read_file(good_);
    const size_t at = offset < 0 ? bytes.size() + offset : static_cast<size_t>(offset);
    bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ x);
    const fs::path p = corpus() / name;
    write_file(p, bytes);
    return p;
  }
  fs::path truncated(const std::string& name, size_t size) const {
    const fs::path p = corpus() / name;
    write_file(p, read_file(good_).substr(0, size));
    return p;
  }
  // Every byte of the live database, its write-ahead log included.
  std::string live_bytes() const {
    const fs::path db = h.database().db_path;
    std::string wal = fs::exists(db.string() + "-wal") ? read_file(db.string() + "-wal") : "";
    return read_file(db) + "|" + wal;
  }

  ScopedClock clock{1700000000};
  ScopedDocuments docs{std::nullopt};
  mutable CommandHarness h;
  std::string good_;
};

TEST_F(RestoreCorpus, EveryBadFileIsRefusedAndTheLiveDatabaseKeepsEveryByte) {
  const size_t page = 4096;
  const size_t size = read_file(good()).size();
  ASSERT_GT(size, 10 * page);
  const fs::path pipe = corpus() / "pipe.db";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path link = corpus() / "link.db";
  fs::create_symlink(h.database().db_path, link);
  const fs::path hard = corpus() / "hard.db";
  fs::create_hard_link(h.database().db_path, hard);
  fs::create_directories(corpus() / "folder.db");

  struct Case {
    std::string label;
    std::function<fs::path()> make;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"header only", [&] { return truncated("t16.db", 16); }, kDamaged},
      {"first page cut", [&] { return truncated("t100.db", 100); }, kDamaged},
      {"half the file", [&] { return truncated("half.db", size / 2); }, kDamaged},
      {"last page short", [&] { return truncated("short.db", size - 1); }, kDamaged},
      {"magic text", [&] { return patched("magic.db", 3, 0x20); }, kNotADatabase},
      {"page size", [&] { return patched("pagesize.db", 16, 0x01); }, kDamaged},
      {"payload fraction", [&] { return patched("fraction.db", 21, 0x01); }, kDamaged},
      {"schema format", [&] { return patched("format.db", 47, 0x08); }, kDamaged},
      {"page count", [&] { return patched("count.db", 31, 0x7f); }, kDamaged},
      {"schema page type", [&] { return patched("p1type.db", 100, 0x08); }, kDamaged},
      {"second page type", [&] { return patched("p2type.db", page, 0x08); }, kDamaged},
      {"middle page cells", [&] { return patched("cells.db", (size / page / 2) * page + 3, 0x7f); }, kDamaged},
      {"last page type", [&] { return patched("lasttype.db", size - page, 0x08); }, kDamaged},
      {"other program", [&] { return altered("other.db", "CREATE TABLE notes (t TEXT)"); }, kForeignSchema},
      {"only the three tables",
       [&] {
         const fs::path p = corpus() / "three.db";
         exec_on(p,
                 "CREATE TABLE club_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                 "CREATE TABLE backup_history (id INTEGER PRIMARY KEY, destination TEXT NOT NULL,"
                 " created_at INTEGER NOT NULL, success INTEGER NOT NULL, message TEXT NOT NULL);"
                 "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL);"
                 "INSERT INTO schema_migrations VALUES (1, 0)");
         return p;
       },
       kForeignSchema},
      {"no tables of ours",
       [&] {
         const fs::path p = corpus() / "foreign.db";
         exec_on(p, "CREATE TABLE club_settings (k, v); CREATE TABLE notes (t)");
         return p;
       },
       kNotOurs},
      {"empty version table", [&] { return altered("noversion.db", "DELETE FROM schema_migrations"); }, kNoVersion},
      {"missing table", [&] { return altered("missing.db", "DROP TABLE expenses"); }, kForeignSchema},
      {"missing index", [&] { return altered("noindex.db", "DROP INDEX expenses_series_idx"); }, kForeignSchema},
      {"extra trigger",
       [&] {
         return altered("trigger.db", "CREATE TRIGGER wipe AFTER INSERT ON expenses BEGIN DELETE FROM customers; END");
       },
       kForeignSchema},
      {"extra view", [&] { return altered("view.db", "CREATE VIEW v AS SELECT * FROM customers"); }, kForeignSchema},
      {"extra index", [&] { return altered("xindex.db", "CREATE INDEX x ON customers (phone)"); }, kForeignSchema},
      {"one of the program's index names defined otherwise",
       [&] {
         return altered("ownindex.db",
                        "DROP INDEX sessions_started_idx; CREATE INDEX sessions_started_idx ON sessions (note)");
       },
       kForeignSchema},
      {"extra column", [&] { return altered("column.db", "ALTER TABLE customers ADD COLUMN x TEXT"); }, kForeignSchema},
      {"constraint dropped",
       [&] {
         return altered("check.db",
                        "PRAGMA writable_schema = ON;"
                        "UPDATE sqlite_master SET sql = replace(sql, 'CHECK (hourly_price >= 0)', '') "
                        "WHERE name = 'tariff_modes'");
       },
       kForeignSchema},
      {"newer version", [&] { return altered("newer.db", "INSERT INTO schema_migrations VALUES (10, 0)"); }, kNewer},
      {"version gap", [&] { return altered("gap.db", "DELETE FROM schema_migrations WHERE version = 5"); },
       kForeignSchema},
      {"dangling reference",
       [&] {
         return altered("dangling.db",
                        "INSERT INTO stations (number, name, station_type_id, created_at) VALUES (99, 'x', 999, 0)");
       },
       kBrokenReferences},
      {"named pipe", [&] { return pipe; }, kUnreadable},
      {"device", [&] { return fs::path("/dev/zero"); }, kUnreadable},
      {"folder", [&] { return corpus() / "folder.db"; }, kNotFound},
      {"link to the live file", [&] { return link; }, kLiveFile},
      {"hard link to the live file", [&] { return hard; }, kLiveFile},
  };

  ASSERT_TRUE(h.connect().exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  const std::string before = live_bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path source = c.make();
    EXPECT_EQ(h.call_error("restore_backup", {{"source", source.string()}}), c.error);
    EXPECT_TRUE(live_bytes() == before) << "the live database changed";
    EXPECT_TRUE(names_in(h.dir().path() / "backups").empty()) << "no safety copy";
  }
  EXPECT_EQ(h.call("get_club_data")["clubName"], "Live");
  for (const std::string& name : names_in(h.dir().path()))
    EXPECT_NE(name.rfind(".restore-", 0), 0u) << "left behind: " << name;
}

TEST_F(RestoreCorpus, APathWithAZeroByteNeverRestoresTheFileItsPrefixNames) {
  const std::string source = good() + std::string(1, '\0') + ".x";
  EXPECT_EQ(h.call_error("restore_backup", {{"source", source}}), kNotFound);
  EXPECT_EQ(h.call("get_club_data")["clubName"], "Live");
}

TEST_F(RestoreCorpus, AGoodBackupRestoresAndItsLayoutMayDifferFromOurs) {
  // The same definitions written another way (blanks, comments) are the same schema.
  const fs::path relaid = altered("relaid.db",
                                  "PRAGMA writable_schema = ON;"
                                  "UPDATE sqlite_master SET sql = replace(replace(sql, ' (', '(   '), ',', ' , -- x\n')"
                                  " WHERE name = 'customers'");
  const json reply = h.call("restore_backup", {{"source", relaid.string()}});
  EXPECT_TRUE(reply["success"].get<bool>());
  EXPECT_EQ(h.call("get_club_data")["clubName"], "In the backup");
  EXPECT_EQ(h.call("list_customers").size(), 1u);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);

  clock.set(1700000100);
  h.call("restore_backup", {{"source", good()}});
  EXPECT_EQ(h.call("get_club_data")["clubName"], "In the backup");
}

TEST_F(RestoreCorpus, TheProgramsOwnIndexesAndPlannerStatisticsMayBeThereOrNot) {
  // A backup made before the program kept its own indexes has none of them; one made since has
  // them and the statistics the program's connections gather. Both are ours.
  std::string drop;
  for (const auto& index : db::program_indexes()) drop += "DROP INDEX " + std::string(index.name) + ";";
  const fs::path older = altered("older.db", drop);
  const fs::path analysed = altered("analysed.db", "ANALYZE");
  int64_t moment = 1700000200;
  for (const fs::path& source : {older, analysed}) {
    SCOPED_TRACE(source.filename().string());
    clock.set(moment += 100);
    const json reply = h.call("restore_backup", {{"source", source.string()}});
    EXPECT_TRUE(reply["success"].get<bool>());
    EXPECT_EQ(h.call("get_club_data")["clubName"], "In the backup");
    // The live file has the program's indexes again, whatever the backup had.
    for (const auto& index : db::program_indexes())
      EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = '" +
                         std::string(index.name) + "'"),
                1)
          << index.name;
  }
}

TEST(SchemaText, NormalizingKeepsWordsAndQuotedTextAndDropsLayout) {
  struct Case {
    std::string sql;
    std::string normalized;
  };
  const std::vector<Case> cases = {
      {"CREATE TABLE t (\n  a INTEGER NOT NULL, -- note\n  b TEXT /* x */ DEFAULT 'a  -- b'\n)",
       "CREATE TABLE t(a INTEGER NOT NULL,b TEXT DEFAULT 'a  -- b')"},
      {"CHECK (kind IN ('play', 'it''s  x'))", "CHECK(kind IN('play','it''s  x'))"},
      {"CREATE INDEX \"my  idx\" ON t ( [a  b] )", "CREATE INDEX \"my  idx\" ON t([a  b])"},
      {"a  b\tc", "a b c"},
  };
  for (const Case& c : cases) EXPECT_EQ(commands::normalized_schema_sql(c.sql), c.normalized) << c.sql;
}

}  // namespace
}  // namespace tallyhub::testing
