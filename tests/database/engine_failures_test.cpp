// What the operator reads when the database engine itself fails: a full disk, a read-only data
// folder, the file held by another program, a file that is not a database. Each answer names
// the step, then the reason in Persian; the engine's English follows only in brackets, or, where
// the Persian says all the operator can act on (a full disk), goes to standard error alone.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_db.hpp"

namespace {

using tallyhub::commands::json;
using tallyhub::testing::CommandHarness;
namespace fs = std::filesystem;

const json kCustomer = {{"input", {{"code", 0}, {"firstName", "سارا"}, {"lastName", "رادمنش"}}}};

// Every file this process writes stops at `bytes` for the life of the object; the signal a write
// past it raises is ignored, so the write fails instead (as on a full disk).
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit before_{};
  void (*previous_)(int) = SIG_DFL;
};

// A folder's permission bits bind this thread even when it runs as root (a container's test
// run): the capabilities that pass over them are dropped from its effective set meanwhile.
class ScopedFilePermissions {
 public:
  ScopedFilePermissions() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, before_) != 0) return;
    __user_cap_data_struct dropped[2] = {before_[0], before_[1]};
    dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    changed_ = syscall(SYS_capset, &header_, dropped) == 0;
  }
  ~ScopedFilePermissions() {
    if (changed_) syscall(SYS_capset, &header_, before_);
  }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct before_[2]{};
  bool changed_ = false;
};

// The folder's files moved onto a file system of their size plus `room` bytes, mounted over
// it for the life of the object. Mounting needs the right to (root, as in a container's test
// run); without it nothing changes and mounted() is false.
class ScopedSmallFileSystem {
 public:
  ScopedSmallFileSystem(const fs::path& dir, uintmax_t room) : dir_(dir) {
    std::vector<std::pair<fs::path, std::string>> files;
    uintmax_t size = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files.emplace_back(entry.path().filename(), std::string(std::istreambuf_iterator<char>(in), {}));
      size += (files.back().second.size() + 4095) / 4096 * 4096;
    }
    const std::string options = "size=" + std::to_string(size + room);
    if (mount("tallyhub-test", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return;
    mounted_ = true;
    for (const auto& [name, bytes] : files) std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  ~ScopedSmallFileSystem() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

// A case whose fault cannot be made here.
const std::string kSkipped = "skipped: no right to mount a file system";

struct Case {
  const char* name;
  // Runs the command with the fault in place and answers its reply.
  std::function<tallyhub::commands::Response(CommandHarness&)> run;
  const char* step;    // the failed step's sentence
  const char* reason;  // the Persian reason after it
  // The Persian reason is the whole sentence's end: the engine's words go to standard error.
  bool complete = false;
};

tallyhub::commands::Response save_customer(CommandHarness& h) { return h.raw("save_customer", kCustomer.dump()); }

}  // namespace

TEST(EngineFailures, EachSaysTheStepAndThePersianReason) {
  const Case cases[] = {
      {"full disk",
       [](CommandHarness& h) {
         // The data folder on a file system with room for the file and its shared-memory index
         // and one page more: the log's second page finds the disk full (ENOSPC).
         const ScopedSmallFileSystem small(h.dir().path(), 32768 + 4096);
         if (!small.mounted()) return tallyhub::commands::Response{false, kSkipped};
         return save_customer(h);
       },
       "ذخیره مشتری ناموفق بود", "فضای دیسک پر است", true},
      {"a file past the size limit",
       [](CommandHarness& h) {
         // A connection kept open keeps the shared-memory index mapped; the log is emptied, so
         // the save's first page is the write that meets the limit.
         auto kept = h.connect();
         EXPECT_TRUE(kept.exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
         const ScopedFileSizeLimit limit(100);
         return save_customer(h);
       },
       "ذخیره مشتری ناموفق بود", "خطای خواندن یا نوشتن دیسک"},
      {"a backup past the size limit",
       [](CommandHarness& h) {
         auto kept = h.connect();
         const ScopedFileSizeLimit limit(100);
         return h.raw("run_backup_now", "{}");
       },
       nullptr, "خطای خواندن یا نوشتن دیسک"},
      {"read-only data folder",
       [](CommandHarness& h) {
         const fs::path dir = h.dir().path();
         fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
         tallyhub::commands::Response r;
         {
           const ScopedFilePermissions bound;
           r = save_customer(h);
         }
         fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
         return r;
       },
       nullptr, "پوشه یا فایل داده\u200cها فقط\u200cخواندنی است"},
      {"missing data folder",
       [](CommandHarness& h) {
         fs::remove_all(h.dir().path());
         return save_customer(h);
       },
       "باز کردن پایگاه داده ناموفق بود",
       "فایل پایگاه داده باز نشد؛ پوشه داده\u200cها وجود ندارد، فقط\u200cخواندنی است یا اجازه دسترسی به آن داده "
       "نشده است"},
      {"write lock held by another program",
       [](CommandHarness& h) {
         auto other = h.connect();
         EXPECT_TRUE(other.exec("BEGIN IMMEDIATE").ok());
         tallyhub::db::set_busy_timeout_ms(50);
         auto r = save_customer(h);
         tallyhub::db::set_busy_timeout_ms(tallyhub::db::kBusyTimeoutMs);
         return r;
       },
       "ذخیره مشتری ناموفق بود", "برنامه دیگری پایگاه داده را در دست دارد؛ کمی بعد دوباره تلاش کنید"},
      {"not a database",
       [](CommandHarness& h) {
         std::ofstream(h.dir().path() / "tallyhub.db", std::ios::trunc) << std::string(8192, 'x');
         return save_customer(h);
       },
       nullptr, "این فایل پایگاه داده برنامه نیست"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandHarness h;
    ::testing::internal::CaptureStderr();
    const auto r = c.run(h);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    if (r.text == kSkipped) {
      std::cout << c.name << ": " << kSkipped << "\n";
      continue;
    }
    ASSERT_FALSE(r.ok) << r.text;
    const std::string said = r.text;
    if (c.complete) {
      // "<step> ناموفق بود: <reason>", the engine's words on standard error only
      EXPECT_EQ(said, std::string(c.step) + ": " + c.reason);
      EXPECT_NE(logged.find("database or disk is full"), std::string::npos) << logged;
      continue;
    }
    // "<step> ناموفق بود: <reason> (<engine's text>)"
    const std::string reason = std::string(": ") + c.reason + " (";
    const size_t at = said.find(reason);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_TRUE(said.substr(0, at).ends_with("ناموفق بود")) << said;
    if (c.step) {
      EXPECT_EQ(said.substr(0, at), c.step) << said;
    }
    EXPECT_TRUE(said.ends_with(")")) << said;
    EXPECT_EQ(said.find('(', at + reason.size()), std::string::npos) << said;
  }
}

TEST(EngineFailures, AReasonOfOurOwnStaysAsItIs) {
  EXPECT_EQ(tallyhub::db::error_with_context("حذف کالا ناموفق بود", "کالا پیدا نشد"),
            "حذف کالا ناموفق بود: کالا پیدا نشد");
  EXPECT_EQ(tallyhub::db::error_with_context("حذف کالا ناموفق بود", "«کالا» پیدا نشد"),
            "حذف کالا ناموفق بود: «کالا» پیدا نشد");
  // The engine's text about a folder with a Persian name is still the engine's.
  EXPECT_EQ(tallyhub::db::error_with_context("ساخت نسخه پشتیبان ناموفق بود", "unable to open database: /home/پشتیبان"),
            "ساخت نسخه پشتیبان ناموفق بود: خطای پایگاه داده (\u2066unable to open database: /home/پشتیبان\u2069)");
  // A full disk is said in Persian alone; the engine's words go to standard error.
  for (const char* full : {"database or disk is full", "No space left on device", "Disk quota exceeded"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(tallyhub::db::error_with_context("ذخیره کالا ناموفق بود", full),
              "ذخیره کالا ناموفق بود: فضای دیسک پر است");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(full), std::string::npos) << full;
  }
  EXPECT_EQ(tallyhub::db::error_with_context("خواندن گزارش ناموفق بود", "integer overflow"),
            "خواندن گزارش ناموفق بود: رقمی از حد مجاز بزرگ\u200cتر شد (\u2066integer overflow\u2069)");
  EXPECT_EQ(tallyhub::db::error_with_context("ذخیره کالا ناموفق بود", "something new"),
            "ذخیره کالا ناموفق بود: خطای پایگاه داده (\u2066something new\u2069)");
}

// A data folder whose path is longer than the engine takes is said to be so: not missing, not
// read-only. The longest path the engine opens is its limit less the journal's "-journal".
TEST(EngineFailures, APathPastTheEnginesLimitIsNamedAsTooLong) {
  EXPECT_EQ(tallyhub::db::longest_database_path(), 504u);
  const tallyhub::testing::TempDataDir base;
  fs::path folder = base.path();
  while (folder.string().size() < 648) folder /= std::string(40, 'd');
  fs::create_directories(folder);
  const fs::path file = folder / "tallyhub.db";
  ::testing::internal::CaptureStderr();
  auto conn = tallyhub::db::open_connection(file);
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), "باز کردن پایگاه داده ناموفق بود: مسیر فایل پایگاه داده بیش از حد بلند است: " +
                              std::to_string(file.string().size()) +
                              " بایت، در حالی که پایگاه داده مسیری تا 504 بایت را می\u200cپذیرد؛ مسیر "
                              "کوتاه\u200cتری انتخاب کنید");
  EXPECT_NE(logged.find("unable to open database file"), std::string::npos) << logged;

  // At the limit the file opens; one byte past it, it is too long.
  fs::path at_limit = base.path();
  while (at_limit.string().size() + 61 < 504) at_limit /= std::string(40, 'e');
  fs::create_directories(at_limit);
  const std::string name(504 - at_limit.string().size() - 1, 'f');
  EXPECT_TRUE(tallyhub::db::open_connection(at_limit / name)) << (at_limit / name).string().size();
  const auto past = tallyhub::db::open_connection(at_limit / (name + "f"));
  ASSERT_FALSE(past);
  EXPECT_NE(past.error().find("بیش از حد بلند است"), std::string::npos) << past.error();
}
