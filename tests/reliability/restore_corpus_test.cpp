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

// These sentences are compared whole with the replies of restore_backup, so a change of wording in
// the command must be made here too. Which one comes back also tells at which check a file was
// stopped.
const std::string kUnreadable = "فایل انتخابی قابل خواندن نیست";
const std::string kNotADatabase = "فایل انتخابی یک پایگاه داده معتبر نیست";
const std::string kNotFound = "فایل نسخه پشتیبان پیدا نشد";
const std::string kLiveFile = "فایل انتخابی همان پایگاه داده در حال استفاده است";
const std::string kNotOurs = "این فایل نسخه پشتیبان تالی هاب نیست";
// The case for this sentence adds version 10, which works only while the program's own newest
// version is lower.
const std::string kNewer = "نسخه پشتیبان از این نسخه برنامه جدیدتر است";
const std::string kNoVersion = "خواندن نسخه پشتیبان ناموفق بود: شماره نسخه پایگاه داده در آن ثبت نشده است";
// Covers files that begin like a database but are cut short or have changed bytes further in.
const std::string kDamaged = "فایل نسخه پشتیبان آسیب دیده است و بازیابی نمی\u200cشود";
// One sentence for a schema that lacks something, has something extra or defines something
// differently.
const std::string kForeignSchema = "ساختار نسخه پشتیبان با ساختار پایگاه داده این برنامه یکسان نیست";
const std::string kBrokenReferences = "در نسخه پشتیبان ردیف\u200cهایی به داده\u200cهای ناموجود اشاره می\u200cکنند";

// A settled counter sale of one service at 1000, on which 600 was paid in cash and 400 left as
// debt, as the commands store it.
constexpr const char* kSettledSale =
    "INSERT INTO sessions (id, status, started_at, stopped_at, settled_at, services_amount, total_amount,"
    " debt_amount, created_at, customer_id)"
    " VALUES (70, 'settled', 1700000000, 1700000000, 1700000000, 1000, 1000, 400, 1700000000, 1);"
    "INSERT INTO session_items (session_id, kind, service_id, name, unit_price, quantity, created_at)"
    " VALUES (70, 'service', 1, 'x', 1000, 1, 1700000000);"
    "INSERT INTO payments (id, session_id, method, amount, created_at) VALUES (1, 70, 'cash', 600, 1700000000);"
    "INSERT INTO wallet_transactions (customer_id, amount, kind, session_id, created_at)"
    " VALUES (1, -400, 'debt', 70, 1700000000);";

// Each test gets a harness with a live database and one good backup of it, and makes its bad files
// as changed copies of that backup. The club's name differs between the two, so reading it tells
// which of them is in place after a restore.
class RestoreCorpus : public ::testing::Test {
 protected:
  RestoreCorpus() {
    // The destination is set before the backup runs, so that the copy lands in a folder of the
    // harness and can be found there.
    h.call("set_backup_destination", {{"destination", (h.dir().path() / "dest").string()}});
    fs::create_directories(corpus());
    h.call("save_customer", {{"input", {{"firstName", "Sara"}, {"phone", "0912"}}}});
    h.call("set_club_name", {{"name", "In the backup"}});
    // The reply gives the path of the finished backup. The helpers below only read that file and
    // change copies of it.
    good_ = h.call("run_backup_now")["destination"];
    // Renamed after the backup was taken. From here on \"Live\" means that nothing was restored,
    // and \"In the backup\" that something was.
    h.call("set_club_name", {{"name", "Live"}});
  }
  fs::path corpus() const { return h.dir().path() / "corpus"; }
  const std::string& good() const { return good_; }

  // A copy of the good backup changed by SQL run with foreign keys off and the schema writable.
  fs::path altered(const std::string& name, const std::string& sql) const {
    // copy_file throws when the target exists, so each name may be used once within a test.
    const fs::path p = corpus() / name;
    fs::copy_file(good_, p);
    exec_on(p, "PRAGMA foreign_keys = OFF;" + sql);
    return p;
  }
  // A copy of the good backup with bytes replaced at an offset (negative: from the end).
  fs::path patched(const std::string& name, long offset, unsigned char x) const {
    std::string bytes = read_file(good_);
    // A negative offset is added to an unsigned size and wraps round to the right place: with 100
    // bytes, -1 gives 99. The result must lie inside the file, since the access below is not
    // checked.
    const size_t at = offset < 0 ? bytes.size() + offset : static_cast<size_t>(offset);
    // Exclusive or with a value other than 0 changes the byte whatever it was, so the patch can
    // never leave the file as it is: 0x0d with 0x08 becomes 0x05.
    bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ x);
    const fs::path p = corpus() / name;
    write_file(p, bytes);
    return p;
  }
  fs::path truncated(const std::string& name, size_t size) const {
    const fs::path p = corpus() / name;
    // Only the first `size` bytes are kept; a size beyond the end would give the whole file.
    write_file(p, read_file(good_).substr(0, size));
    return p;
  }
  // Every byte of the live database, its write-ahead log included.
  std::string live_bytes() const {
    // In write-ahead mode committed changes may still be in the `-wal` file and not yet in the
    // database, so both are read. A missing log counts as empty.
    const fs::path db = h.database().db_path;
    std::string wal = fs::exists(db.string() + "-wal") ? read_file(db.string() + "-wal") : "";
    return read_file(db) + "|" + wal;
  }

  // Members are built in the order they are declared, so the clock and the documents setting are
  // in force before the harness starts. The harness is mutable because the const helpers use it
  // too.
  ScopedClock clock{1700000000};
  ScopedDocuments docs{std::nullopt};
  mutable CommandHarness h;
  std::string good_;
};

// The files that share something with the live database or are no regular files are made first;
// the others are made by their case. Each is offered to restore_backup, and the sentence, the live
// bytes and the folder of safety copies are checked after each one.
TEST_F(RestoreCorpus, EveryBadFileIsRefusedAndTheLiveDatabaseKeepsEveryByte) {
  const size_t page = 4096;
  const size_t size = read_file(good()).size();
  // The patches below aim at the second, a middle and the last page. With more than ten pages
  // these are different places.
  ASSERT_GT(size, 10 * page);
  const fs::path pipe = corpus() / "pipe.db";
  // Nobody ever writes to this pipe, so opening it for reading in the plain way would wait for
  // ever. The restore has to notice what it is without waiting.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path link = corpus() / "link.db";
  fs::create_symlink(h.database().db_path, link);
  const fs::path hard = corpus() / "hard.db";
  // A hard link has a path of its own and is no symbolic link, so resolving the path does not
  // reveal that it is the live file; the file's identity has to be compared.
  fs::create_hard_link(h.database().db_path, hard);
  fs::create_directories(corpus() / "folder.db");

  // `make` is a function so that a file is made only when its turn comes, after the live bytes
  // were taken.
  struct Case {
    std::string label;
    std::function<fs::path()> make;
    std::string error;
  };
  // A SQLite file opens with a 100-byte header whose first 16 bytes are the text that marks the
  // format. A file cut to 16 bytes still has that text and so counts as damaged. The patch at
  // offset 3 turns the `i` of `SQLite` into `I`, and only that case is no database at all. Offset
  // 100 is where the first page's own header starts, and offset `page` is the first byte of the
  // second page.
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
         // These three tables, with a version row, are enough for the file to count as one of
         // ours, so it passes that check and is stopped by the comparison of the schema.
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
         // Has a `club_settings` table but lacks the two others of the case above, so it is
         // refused earlier and with another sentence.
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
         // A trigger is stored in the schema and would come along with the data: after a restore,
         // the next expense saved would empty the customers table.
         return altered("trigger.db", "CREATE TRIGGER wipe AFTER INSERT ON expenses BEGIN DELETE FROM customers; END");
       },
       kForeignSchema},
      {"extra view", [&] { return altered("view.db", "CREATE VIEW v AS SELECT * FROM customers"); }, kForeignSchema},
      {"extra index", [&] { return altered("xindex.db", "CREATE INDEX x ON customers (phone)"); }, kForeignSchema},
      {"one of the program's index names defined otherwise",
       [&] {
         // The name and the table are right and only the column differs, so a comparison of index
         // names would not notice it.
         return altered("ownindex.db",
                        "DROP INDEX sessions_started_idx; CREATE INDEX sessions_started_idx ON sessions (note)");
       },
       kForeignSchema},
      {"extra column", [&] { return altered("column.db", "ALTER TABLE customers ADD COLUMN x TEXT"); }, kForeignSchema},
      {"constraint dropped",
       [&] {
         // Editing the stored text leaves the columns and rows as they were and takes away only
         // the CHECK. The text searched for must match the schema to the letter; otherwise replace
         // changes nothing and the file is simply a good backup.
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
         // altered() switches foreign keys off, which lets a station with the unknown type 999 in.
         // The schema is untouched, so only a check of the references can find it.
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

  // Moves the log into the database file and cuts it to nothing before the bytes are taken.
  // Otherwise a later checkpoint could move them between the two files and look like a change.
  ASSERT_TRUE(h.connect().exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  const std::string before = live_bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path source = c.make();
    EXPECT_EQ(h.call_error("restore_backup", {{"source", source.string()}}), c.error);
    // Compared inside EXPECT_TRUE so that a failure does not print two whole databases.
    EXPECT_TRUE(live_bytes() == before) << "the live database changed";
    EXPECT_TRUE(names_in(h.dir().path() / "backups").empty()) << "no safety copy";
  }
  EXPECT_EQ(h.call("get_club_data")["clubName"], "Live");
  // rfind with position 0 only looks at the start of the name and gives 0 when it begins with
  // `.restore-`, so working files left in the folder are found.
  for (const std::string& name : names_in(h.dir().path()))
    EXPECT_NE(name.rfind(".restore-", 0), 0u) << "left behind: " << name;
}

// Values no command stores, in any table: each file is refused with a sentence that names the
// table, the column and the row, and the live file keeps every byte. A file whose values sit at
// the bounds the commands keep restores.
TEST_F(RestoreCorpus, AFileHoldingWhatNoCommandStoresIsRefused) {
  // The ending shared by most of the sentences below: the file is not restored.
  const std::string kNo = " و بازیابی نمی\u200cشود";
  // Builds the middle part, which names the column, the row and the table. The row is the rowid,
  // so a case must know which row its SQL changes.
  const auto at = [](const std::string& column, int64_t row, const std::string& table) {
    return "ستون «" + column + "» در ردیف " + std::to_string(row) + " از جدول " + table;
  };
  const auto not_integer = [&](const std::string& column, int64_t row, const std::string& table) {
    return "در نسخه پشتیبان، " + at(column, row, table) + " عدد صحیح نیست" + kNo;
  };
  const auto not_text = [&](const std::string& column, int64_t row, const std::string& table) {
    return "در نسخه پشتیبان، " + at(column, row, table) + " متن نیست" + kNo;
  };
  // For whole numbers of the right type that lie outside what their column may hold, such as a
  // flag of 2.
  const auto out_of_bounds = [&](const std::string& column, int64_t row, const std::string& table) {
    return "در نسخه پشتیبان، مقدار " + at(column, row, table) + " بیرون از حد مجاز است" + kNo;
  };
  // `reason` is the sentence of the text check itself, set between the place and the ending.
  const auto bad_text = [&](const std::string& column, int64_t row, const std::string& table,
                            const std::string& reason) {
    return "در نسخه پشتیبان، متن " + at(column, row, table) + " پذیرفتنی نیست: " + reason + "؛ بازیابی نمی\u200cشود";
  };
  const std::string kControl = "این متن نباید نویسهٔ کنترلی داشته باشد";
  // Amounts and stock beyond their bound share this sentence, which names neither column nor row.
  const std::string kAmounts = "در نسخه پشتیبان مبلغ\u200cهایی بیرون از حد مجاز ثبت شده است و بازیابی نمی\u200cشود";
  // Still fits a signed 64-bit integer, whose largest value is about 9.22 × 10^18. It is therefore
  // stored as an integer and passes the check of the type, and only the bound can refuse it.
  const std::string kBig = "9000000000000000000";
  const std::string sale(kSettledSale);
  struct Case {
    std::string label;
    std::string sql;
    std::string error;
  };
  // SQLite keeps a value that it cannot convert to the column's type, so an INTEGER column can
  // hold `abc` or 1.5. For the long texts, hex(zeroblob(n)) gives 2n characters: 2001 makes 4002,
  // cut to 4001, one more than a note may have; 101 makes 202, cut to 201, one more than a name
  // may have.
  const std::vector<Case> cases = {
      {"text in an integer column", "UPDATE customers SET code = 'abc'", not_integer("کد", 1, "مشتریان")},
      {"a fraction as a price", "UPDATE products SET sale_price = 1.5 WHERE id = 3",
       not_integer("قیمت فروش", 3, "کالاها")},
      {"a blob as a name", "UPDATE customers SET first_name = x'53617261'", not_text("نام", 1, "مشتریان")},
      {"a blob as a note", "UPDATE products SET note = zeroblob(4) WHERE id = 2", not_text("یادداشت", 2, "کالاها")},
      {"a price of 9 × 10^18", "UPDATE products SET sale_price = " + kBig + " WHERE id = 1", kAmounts},
      {"a stock of −9 × 10^18", "UPDATE products SET stock = -" + kBig + " WHERE id = 1", kAmounts},
      {"a stock movement of 9 × 10^18", "UPDATE stock_movements SET quantity = " + kBig + " WHERE id = 1", kAmounts},
      {"an expense of 9 × 10^18",
       "INSERT INTO expenses (title, amount, spent_at, created_at) VALUES ('rent', " + kBig +
           ", 1700000000, 1700000000)",
       kAmounts},
      {"a bill item of 9 × 10^18",
       sale +
           "INSERT INTO session_items (session_id, kind, product_id, name, unit_price, quantity, created_at)"
           " VALUES (70, 'product', 1, 'x', " +
           kBig + ", 1, 1700000000)",
       kAmounts},
      {"a code past twelve digits", "UPDATE customers SET code = 1000000000000", out_of_bounds("کد", 1, "مشتریان")},
      {"a flag of 2", "UPDATE services SET active = 2 WHERE id = 1", out_of_bounds("فعال", 1, "خدمات")},
      {"a minute of the day past 23:59", "UPDATE session_segments SET special_end_minute = 1440",
       ""},  // replaced below: no segment in the fixture
      {"a note of 4001 characters",
       "UPDATE customers SET note = substr(replace(hex(zeroblob(2001)), '0', 'x'), 1, 4001)",
       bad_text("یادداشت", 1, "مشتریان", "این متن نمی\u200cتواند بیش از 4000 نویسه باشد")},
      {"a note of 40 MB", "UPDATE customers SET note = replace(hex(zeroblob(20000000)), '0', 'x')",
       bad_text("یادداشت", 1, "مشتریان", "این متن نمی\u200cتواند بیش از 4000 نویسه باشد")},
      {"a name of 201 characters", "UPDATE products SET name = substr(hex(zeroblob(101)), 1, 201) WHERE id = 4",
       bad_text("نام", 4, "کالاها", "این متن نمی\u200cتواند بیش از 200 نویسه باشد")},
      {"a zero byte inside a name", "UPDATE products SET name = 'PS' || char(0) || '5' WHERE id = 5",
       bad_text("نام", 5, "کالاها", kControl)},
      {"an escape in a name", "UPDATE services SET name = 'a' || char(27) || '[2J' WHERE id = 2",
       bad_text("نام", 2, "خدمات", kControl)},
      {"a zero byte in a note", "UPDATE customers SET address = 'a' || char(0)",
       bad_text("نشانی", 1, "مشتریان", kControl)},
      {"bytes that are no UTF-8", "UPDATE customers SET last_name = CAST(x'ff41' AS TEXT)",
       bad_text("نام خانوادگی", 1, "مشتریان", "این متن نویسه\u200cهای نامعتبر دارد")},
      {"a venue name with a control character",
       "UPDATE club_settings SET value = 'x' || char(7) WHERE key = 'club_name'", ""},  // row found below
      {"a settled bill that lost its payments", sale + "DELETE FROM payments WHERE session_id = 70",
       "در نسخه پشتیبان، پرداخت\u200cها و بدهی صورت\u200cحساب تسویه\u200cشده شماره 70 با مبلغ کل آن برابر نیست" + kNo},
      {"a settled bill with a debt below zero",
       sale + "UPDATE sessions SET debt_amount = -400 WHERE id = 70; UPDATE payments SET amount = 1400",
       "در نسخه پشتیبان، پرداخت\u200cها و بدهی صورت\u200cحساب تسویه\u200cشده شماره 70 با مبلغ کل آن برابر نیست" + kNo},
  };

  ASSERT_TRUE(h.connect().exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  const std::string before = live_bytes();
  // Numbers the copies, because each case needs a file name of its own.
  int n = 0;
  // Taken by value, since the expected sentence of two cases is filled in inside the loop.
  for (Case c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path source = altered("values-" + std::to_string(++n) + ".db", c.sql);
    // The case's own UPDATE finds no segment to change, so the settled bill and one segment are
    // added here. 23:59 is minute 1439, which makes 1440 the first value past the end of the day.
    // The id is given by the database and read back for the sentence.
    if (c.label == "a minute of the day past 23:59") {
      exec_on(source, sale +
                          "INSERT INTO session_segments (session_id, station_id, station_name, mode_name, hourly_price,"
                          " special_hourly_price, special_enabled, special_start_minute, special_end_minute,"
                          " started_at) VALUES (70, 1, 'PS5 1', 'one', 1, 1, 0, 0, 1440, 1700000000)");
      c.error = out_of_bounds("پایان ساعات ویژه", scalar_on(source, "SELECT MAX(id) FROM session_segments"),
                              "بازه\u200cهای بازی");
    }
    // The settings are looked up by a text key, while the sentence names a row number, so the
    // rowid is read from the copy.
    if (c.label == "a venue name with a control character")
      c.error = bad_text("مقدار", scalar_on(source, "SELECT rowid FROM club_settings WHERE key = 'club_name'"),
                         "تنظیمات", kControl);
    EXPECT_EQ(h.call_error("restore_backup", {{"source", source.string()}}), c.error);
    EXPECT_TRUE(live_bytes() == before) << "the live database changed";
    EXPECT_TRUE(names_in(h.dir().path() / "backups").empty()) << "no safety copy";
  }
  EXPECT_EQ(h.call("get_club_data")["clubName"], "Live");

  // At the bounds: the longest texts, a bill settled with payments and debt, codes of twelve digits.
  const fs::path bounds =
      altered("values-at-bounds.db",
              sale +
                  "UPDATE customers SET code = 999999999999, note = replace(hex(zeroblob(2000)), '0', 'ب'),"
                  " first_name = replace(hex(zeroblob(100)), '0', 'x');"
                  "UPDATE products SET stock = 1000000000000000, sale_price = 1000000000000000 WHERE id = 1;"
                  "UPDATE stock_movements SET quantity = 1000000000000000 WHERE product_id = 1;"
                  "UPDATE products SET stock = -1000000000000000 WHERE id = 2;"
                  "UPDATE stock_movements SET quantity = -1000000000000000 WHERE product_id = 2;");
  EXPECT_TRUE(h.call("restore_backup", {{"source", bounds.string()}})["success"].get<bool>());
  EXPECT_EQ(h.call("list_customers")[0]["code"], 999999999999);
  // The bill came over with its debt: 600 paid and 400 owed make the total of 1000.
  EXPECT_EQ(h.scalar("SELECT debt_amount FROM sessions WHERE id = 70"), 400);
}

// Records that each pass their own bound but that no command writes together: each file is
// refused with a sentence naming the table, the row and the field in Persian, and the live file
// keeps every byte.
TEST_F(RestoreCorpus, AFileHoldingWhatNoCommandsWriteTogetherIsRefused) {
  const std::string kNo = " و بازیابی نمی\u200cشود";
  const std::string kBills = "صورت\u200cحساب\u200cها";
  const std::string kSegments = "بازه\u200cهای بازی";
  // An open bill must stay computable up to the end of the year 9999. At 100000000 an hour from
  // 1700000000 on, about 70 million hours remain until then, which makes some 7 × 10^15 and passes
  // the bound, though the bill is still small today.
  const auto open_bill = [&](int64_t row, const std::string& reason) {
    return "در نسخه پشتیبان، صورت\u200cحساب باز ردیف " + std::to_string(row) + " از جدول " + kBills +
           " تا پایان سال 9999 در حد مجاز حساب نمی\u200cشود: " + reason + "؛ بازیابی نمی\u200cشود";
  };
  // The stored stock must equal the sum of the product's movements: 1038 against 38 is refused.
  // The case with 10001 movements of 10^15 has a sum past what 64 bits hold, and it must end in
  // the same sentence and not in a wrapped number.
  const auto stock = [&](int64_t row) {
    return "در نسخه پشتیبان، «موجودی» در ردیف " + std::to_string(row) +
           " از جدول کالاها با جمع «تعداد» در جدول گردش موجودی برای آن کالا برابر نیست" + kNo;
  };
  // For faults in how a bill, its segments and its station fit together; `what` is the part of the
  // sentence that differs.
  const auto bill = [&](int64_t row, const std::string& what) {
    return "در نسخه پشتیبان، صورت\u200cحساب ردیف " + std::to_string(row) + " از جدول " + kBills + what + kNo;
  };
  // ROW is replaced in the loop, because the row number is known only after the setting was
  // inserted.
  const auto settings = [&](const std::string& reason) {
    return "در نسخه پشتیبان، تنظیمات بازی (ستون «مقدار» در ردیف ROW از جدول تنظیمات) پذیرفتنی نیست: " + reason +
           "؛ بازیابی نمی\u200cشود";
  };
  // With `on_sale` the case's SQL starts from a bill whose figures agree, so the one change it
  // makes is the only contradiction.
  struct Case {
    std::string label;
    bool on_sale;  // the settled sale goes in first
    std::string sql;
    std::string error;
  };
  // Each value here would pass on its own. With a quantity of 2 the items come to 2000 while the
  // bill says 1000; a discount of 100 would make the total 900 and not 1000. The 10000 wallet rows
  // add up to 10^19, more than 64 bits hold. In the last case each of the 100000 zero bytes
  // becomes one bracket.
  const std::vector<Case> cases = {
      {"a running bill from 1970 at 10^15 an hour", false,
       "INSERT INTO sessions (id, station_id, status, started_at, created_at) VALUES (80, 1, 'running', 0, 0);"
       "INSERT INTO session_segments (session_id, station_id, station_name, mode_name, hourly_price,"
       " special_hourly_price, special_enabled, special_start_minute, special_end_minute, started_at)"
       " VALUES (80, 1, 'PS5 1', 'x', 1000000000000000, 1000000000000000, 0, 0, 0, 0)",
       open_bill(80, "مبلغ صورت\u200cحساب از حد مجاز بیشتر است")},
      {"a running bill that passes the bound only before the year 10000", false,
       "INSERT INTO sessions (id, station_id, status, started_at, created_at)"
       " VALUES (80, 1, 'running', 1700000000, 1700000000);"
       "INSERT INTO session_segments (session_id, station_id, station_name, mode_name, hourly_price,"
       " special_hourly_price, special_enabled, special_start_minute, special_end_minute, started_at)"
       " VALUES (80, 1, 'PS5 1', 'x', 100000000, 100000000, 0, 0, 0, 1700000000)",
       open_bill(80, "مبلغ بازی از حد مجاز بیشتر است")},
      {"10 000 wallet rows of 10^15 for one customer", false,
       "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 10000)"
       " INSERT INTO wallet_transactions (customer_id, amount, kind, method, created_at)"
       " SELECT 1, 1000000000000000, 'charge', 'cash', 1700000000 FROM n",
       "در نسخه پشتیبان، موجودی کیف پول مشتری ردیف 1 از جدول مشتریان (جمع «مبلغ» در جدول تراکنش\u200cهای کیف پول) "
       "بیرون از حد مجاز است" +
           kNo},
      {"a stock of 1 038 against movements of 38", false,
       "UPDATE products SET stock = 1038 WHERE id = 4; UPDATE stock_movements SET quantity = 38 WHERE product_id = 4",
       stock(4)},
      {"movements summing past 10^19", false,
       "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 10001)"
       " INSERT INTO stock_movements (product_id, quantity, unit_cost, kind, created_at)"
       " SELECT 5, 1000000000000000, 0, 'purchase', 1700000000 FROM n",
       stock(5)},
      {"a settled bill without its settling time", true, "UPDATE sessions SET settled_at = NULL WHERE id = 70",
       bill(70, " تسویه شده است ولی «زمان تسویه» ندارد")},
      {"items that do not add up to the bill's services", true,
       "UPDATE session_items SET quantity = 2 WHERE session_id = 70",
       "در نسخه پشتیبان، «مبلغ خدمات» در ردیف 70 از جدول " + kBills +
           " با جمع خدمات آن در جدول اقلام صورت\u200cحساب\u200cها برابر نیست" + kNo},
      {"goods on a bill that stored none", true,
       "INSERT INTO session_items (session_id, kind, product_id, name, unit_price, quantity, created_at)"
       " VALUES (70, 'product', 1, 'x', 35000, 1, 1700000000)",
       "در نسخه پشتیبان، «مبلغ کالاها» در ردیف 70 از جدول " + kBills +
           " با جمع کالاهای آن در جدول اقلام صورت\u200cحساب\u200cها برابر نیست" + kNo},
      {"parts that do not make the total", true, "UPDATE sessions SET discount_amount = 100 WHERE id = 70",
       "در نسخه پشتیبان، «مبلغ کل» در ردیف 70 از جدول " + kBills +
           " با مبلغ بازی، کالاها، خدمات و کرایه، منهای تخفیف و با گرد کردن، برابر نیست" + kNo},
      {"an open bill with no segment", false,
       "INSERT INTO sessions (id, station_id, status, started_at, created_at)"
       " VALUES (81, 2, 'paused', 1700000000, 1700000000)",
       bill(81, " باز است ولی هیچ بازه\u200cای در جدول " + kSegments + " ندارد")},
      {"a running bill with two open segments", false,
       "INSERT INTO sessions (id, station_id, status, started_at, created_at)"
       " VALUES (82, 3, 'running', 1700000000, 1700000000);"
       "INSERT INTO session_segments (session_id, station_id, station_name, mode_name, hourly_price,"
       " special_hourly_price, special_enabled, special_start_minute, special_end_minute, started_at)"
       " VALUES (82, 3, 'PS4 1', 'x', 1000, 1000, 0, 0, 0, 1700000000), (82, 3, 'PS4 1', 'x', 1000, 1000, 0, 0, 0,"
       " 1700000000)",
       bill(82, " بیش از یک بازه باز (بی «زمان پایان») در جدول " + kSegments + " دارد")},
      {"a finished bill with an open segment", true,
       "INSERT INTO session_segments (session_id, station_id, station_name, mode_name, hourly_price,"
       " special_hourly_price, special_enabled, special_start_minute, special_end_minute, started_at)"
       " VALUES (70, 3, 'PS4 1', 'x', 0, 0, 0, 0, 0, 1700000000)",
       bill(70, " در حال اجرا نیست ولی بازه\u200cای باز (بی «زمان پایان») در جدول " + kSegments + " دارد")},
      {"an open bill on an inactive station", false,
       "UPDATE stations SET active = 0 WHERE id = 4;"
       "INSERT INTO sessions (id, station_id, status, started_at, created_at)"
       " VALUES (83, 4, 'running', 1700000000, 1700000000);"
       "INSERT INTO session_segments (session_id, station_id, station_name, mode_name, hourly_price,"
       " special_hourly_price, special_enabled, special_start_minute, special_end_minute, started_at)"
       " VALUES (83, 4, 'PS4 2', 'x', 1000, 1000, 0, 0, 0, 1700000000)",
       bill(83, " باز است ولی ایستگاه آن (ردیف 4 از جدول ایستگاه\u200cها) غیرفعال است")},
      {"a segment ending before it starts", false,
       "INSERT INTO sessions (id, station_id, status, started_at, stopped_at, created_at)"
       " VALUES (84, 5, 'stopped', 1700000000, 1700000000, 1700000000);"
       "INSERT INTO session_segments (id, session_id, station_id, station_name, mode_name, hourly_price,"
       " special_hourly_price, special_enabled, special_start_minute, special_end_minute, started_at, ended_at)"
       " VALUES (9, 84, 5, 'x', 'x', 1000, 1000, 0, 0, 0, 1700000000, 1699999999)",
       "در نسخه پشتیبان، «زمان پایان» در ردیف 9 از جدول " + kSegments + " پیش از «زمان شروع» آن است" + kNo},
      {"a wallet payment without its wallet row", true, "UPDATE payments SET method = 'wallet' WHERE id = 1",
       "در نسخه پشتیبان، پرداخت از کیف پول ردیف 1 از جدول پرداخت\u200cها ردیفی در جدول تراکنش\u200cهای کیف پول "
       "ندارد" +
           kNo},
      {"a negative rounding step", false,
       "INSERT INTO club_settings (key, value) VALUES ('game_settings', '{\"roundingStep\":-1000}')",
       settings("پله گرد کردن نمی\u200cتواند منفی باشد")},
      {"a volume of 99 999", false,
       "INSERT INTO club_settings (key, value) VALUES ('game_settings', '{\"alarmVolume\":99999}')",
       settings("درصد باید بین 0 تا 100 باشد")},
      {"100 000 levels of nesting", false,
       "INSERT INTO club_settings (key, value) VALUES ('game_settings',"
       " replace(hex(zeroblob(100000)), '00', '[') || replace(hex(zeroblob(100000)), '00', ']'))",
       settings("ساختار JSON بیش از 64 سطح تودرتو است")},
  };

  ASSERT_TRUE(h.connect().exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  const std::string before = live_bytes();
  int n = 0;
  for (Case c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path source = corpus() / ("together-" + std::to_string(++n) + ".db");
    fs::copy_file(good(), source);
    // The sale must go in before the case's own SQL, which updates bill 70 or adds rows to it.
    if (c.on_sale) exec_on(source, kSettledSale);
    exec_on(source, "PRAGMA foreign_keys = OFF;" + c.sql);
    // Only the sentences about the game settings hold the word ROW, and the rowid is put in place
    // of its three letters.
    if (const size_t at = c.error.find("ROW"); at != std::string::npos)
      c.error.replace(at, 3,
                      std::to_string(scalar_on(source, "SELECT rowid FROM club_settings WHERE key = 'game_settings'")));
    EXPECT_EQ(h.call_error("restore_backup", {{"source", source.string()}}), c.error);
    EXPECT_TRUE(live_bytes() == before) << "the live database changed";
    EXPECT_TRUE(names_in(h.dir().path() / "backups").empty()) << "no safety copy";
  }
  EXPECT_EQ(h.call("get_club_data")["clubName"], "Live");
}

// A venue the commands made through every path that moves stock, money and segments (counts,
// cancelled bills returning goods, moves and re-tariffs, rentals, counter sales, wallet payments
// taken back) is backed up and restores.
TEST_F(RestoreCorpus, AVenueTheCommandsMadeRestores) {
  // Arguments for a list of one item, sold by its kind and the id of the product or service.
  const auto items = [](const std::string& kind, int64_t ref, int64_t quantity) {
    return json::array({{{"kind", kind}, {"refId", ref}, {"quantity", quantity}}});
  };
  // Rounding is on here, so the stored totals include a rounding part that the restore must take
  // into account when it adds them up.
  const auto settle = [](const json& payments, bool debt) {
    return json{{"payments", payments}, {"discountAmount", 0}, {"applyRounding", true}, {"leaveDebt", debt}};
  };
  // Puts enough into the wallet for the payments of 2000, 3000 and 20000 further down. Customer 1
  // is the one the fixture saved.
  h.call("charge_wallet",
         {{"customerId", 1}, {"amount", 500000}, {"giftAmount", 1000}, {"method", "cash"}, {"note", ""}});
  h.call("adjust_product_stock", {{"productId", 2}, {"stock", 7}, {"note", ""}});
  h.call("restock_product", {{"productId", 3}, {"quantity", 5}, {"unitCost", 0}, {"note", ""}});
  const int64_t cancelled =
      h.call("start_session", {{"input", {{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}}}});
  h.call("add_session_items", {{"sessionId", cancelled}, {"items", items("product", 1, 3)}});
  clock.set(1700000600);
  // Cancelling comes before the next start, which uses station 1 again; the three items on the
  // bill go back to the stock.
  h.call("cancel_session", {{"sessionId", cancelled}});
  const int64_t moved =
      h.call("start_session", {{"input", {{"stationId", 1}, {"modeId", 1}, {"limitKind", "open"}, {"customerId", 1}}}});
  h.call("add_session_items", {{"sessionId", moved}, {"items", items("product", 4, 2)}});
  h.call("add_session_payment", {{"sessionId", moved}, {"payment", {{"method", "wallet"}, {"amount", 2000}}}});
  // A payment is removed by its id, which only the session's details give.
  const json taken = h.call("get_session", {{"sessionId", moved}})["payments"];
  clock.set(1700001200);
  // The first wallet payment is taken back and a second one made, so the wallet holds the traces
  // of both and must still agree with the payments.
  h.call("remove_session_payment", {{"paymentId", taken[0]["id"]}});
  h.call("add_session_payment", {{"sessionId", moved}, {"payment", {{"method", "wallet"}, {"amount", 3000}}}});
  h.call("pause_session", {{"sessionId", moved}});
  // The mode is changed while the bill is paused and the station after it runs again. Each part
  // played keeps its own prices, so the bill ends up with several segments.
  h.call("change_session_mode", {{"sessionId", moved}, {"modeId", 2}});
  clock.set(1700001800);
  h.call("resume_session", {{"sessionId", moved}});
  // This bill is never settled, so the backup holds a bill that is still running and the restore
  // must accept it.
  h.call("transfer_session", {{"sessionId", moved}, {"stationId", 2}, {"modeId", 1}});
  const int64_t settled =
      h.call("start_session", {{"input", {{"stationId", 3}, {"modeId", 5}, {"limitKind", "open"}, {"customerId", 1}}}});
  // One hour after the start of the bill on station 3, which is settled without a payment and so
  // leaves its amount as debt.
  clock.set(1700005400);
  h.call("settle_session", {{"sessionId", settled}, {"input", settle(json::array(), true)}});
  h.call("counter_sale", {{"input",
                           {{"customerId", 1},
                            {"items", items("product", 5, 2)},
                            {"settle", settle(json::array({{{"method", "wallet"}, {"amount", 20000}}}), true)}}}});
  h.call("start_rental", {{"input", {{"stationId", 4}, {"customerId", 1}, {"days", 2}, {"dailyPrice", 700000}}}});
  const std::string backup = h.call("run_backup_now")["destination"];
  const std::string rows_before = h.call("list_customers").dump() + h.call("list_products").dump();
  // A change made after the backup. Without it the lists would be the same at the end even if the
  // restore did nothing.
  h.call("adjust_product_stock", {{"productId", 6}, {"stock", 3}, {"note", ""}});

  clock.set(1700009000);
  EXPECT_TRUE(h.call("restore_backup", {{"source", backup}})["success"].get<bool>());
  EXPECT_EQ(h.call("list_customers").dump() + h.call("list_products").dump(), rows_before);
}

// Functions that take a C string stop at the zero byte and would open the good backup. The path
// must be refused as a whole, and the file that its first part names must not be restored.
TEST_F(RestoreCorpus, APathWithAZeroByteNeverRestoresTheFileItsPrefixNames) {
  // The zero byte is added as a string of length 1, because a literal that starts with it would be
  // taken as empty.
  const std::string source = good() + std::string(1, '\0') + ".x";
  EXPECT_EQ(h.call_error("restore_backup", {{"source", source}}), kNotFound);
  EXPECT_EQ(h.call("get_club_data")["clubName"], "Live");
}

// Restores twice: first a copy whose table definition is laid out differently, then the backup
// itself over the database that came from the first restore.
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
  // The integrity check of SQLite gives the single row `ok` when it finds nothing wrong.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);

  clock.set(1700000100);
  h.call("restore_backup", {{"source", good()}});
  EXPECT_EQ(h.call("get_club_data")["clubName"], "In the backup");
}

// These indexes and the tables that ANALYZE adds are exceptions to the rule that a missing or
// extra object is refused.
TEST_F(RestoreCorpus, TheProgramsOwnIndexesAndPlannerStatisticsMayBeThereOrNot) {
  // A backup made before the program kept its own indexes has none of them; one made since has
  // them and the statistics the program's connections gather. Both are ours.
  std::string drop;
  // Built from the program's own list, so an index added there is covered without a change here.
  for (const auto& index : db::program_indexes()) drop += "DROP INDEX " + std::string(index.name) + ";";
  const fs::path older = altered("older.db", drop);
  // ANALYZE adds statistics tables to the schema, which the other backups in this test do not get
  // from their SQL.
  const fs::path analysed = altered("analysed.db", "ANALYZE");
  int64_t moment = 1700000200;
  for (const fs::path& source : {older, analysed}) {
    SCOPED_TRACE(source.filename().string());
    // The clock moves on before each restore: the first runs at 1700000300 and the second at
    // 1700000400.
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

// Shows what counts as the same schema in the comparison above. Comments go, a run of blanks
// becomes one, and blanks next to brackets and commas vanish, while quoted text and quoted names
// keep theirs.
TEST(SchemaText, NormalizingKeepsWordsAndQuotedTextAndDropsLayout) {
  struct Case {
    std::string sql;
    std::string normalized;
  };
  // The two dashes inside `'a  -- b'` are text and start no comment, and the doubled quote in
  // `'it''s  x'` does not end the string. Double quotes and square brackets protect the blanks in
  // a name in the same way.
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
