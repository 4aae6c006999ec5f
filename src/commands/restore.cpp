// Restore from a backup file and the reset of the operational record.
#include "commands/restore.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/backup_files.hpp"
#include "commands/modules.hpp"
#include "commands/os_reason.hpp"
#include "commands/restore_checks.hpp"
#include "core/clock.hpp"
#include "database/indexes.hpp"
#include "database/migrations.hpp"

namespace tallyhub::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotFound = "فایل نسخه پشتیبان پیدا نشد";
constexpr std::string_view kUnreadable = "فایل انتخابی قابل خواندن نیست";
constexpr std::string_view kNotADatabase = "فایل انتخابی یک پایگاه داده معتبر نیست";
constexpr std::string_view kLiveFile = "فایل انتخابی همان پایگاه داده در حال استفاده است";
constexpr std::string_view kMoveSideAway =
    "؛ آن را از کنار فایل بردارید تا فایل اصلی به‌تنهایی بازیابی شود";
constexpr std::string_view kNotOurs = "این فایل نسخه پشتیبان تالی هاب نیست";
constexpr std::string_view kNewer = "نسخه پشتیبان از این نسخه برنامه جدیدتر است";
constexpr std::string_view kNoVersion = "خواندن نسخه پشتیبان ناموفق بود: شماره نسخه پایگاه داده در آن ثبت نشده است";
constexpr std::string_view kDamaged = kBackupDamaged;
constexpr std::string_view kForeignSchema = "ساختار نسخه پشتیبان با ساختار پایگاه داده این برنامه یکسان نیست";
constexpr std::string_view kBrokenReferences =
    "در نسخه پشتیبان ردیف\u200cهایی به داده\u200cهای ناموجود اشاره می\u200cکنند";
constexpr std::string_view kCopyFailed = "ساخت رونوشت نسخه پشتیبان ناموفق بود";

Err refuse(std::string_view sentence) { return Err{std::string(sentence)}; }

// A file descriptor closed on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

constexpr std::string_view kAlreadyRestoring =
    "بازیابی دیگری از نسخه پشتیبان هم\u200cاکنون در جریان است؛ پس از پایان آن، اگر هنوز لازم بود، دوباره "
    "تلاش کنید";

// One restore at a time per data folder, in this process or another (the command-line tool): the
// folder itself is locked while a restore runs, and a second one is refused at once rather than
// left to fail later on a name the first one took.
class RestoreLock {
 public:
  static Result<RestoreLock> take(const fs::path& data_dir) {
    const int fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Err{db::error_with_context(kCopyFailed, os_reason(errno))};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return refuse(kAlreadyRestoring);
      return Err{db::error_with_context(kCopyFailed, os_reason(error))};
    }
    return RestoreLock(fd);
  }
  RestoreLock(RestoreLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  RestoreLock& operator=(RestoreLock&&) = delete;
  RestoreLock(const RestoreLock&) = delete;
  RestoreLock& operator=(const RestoreLock&) = delete;
  ~RestoreLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }

 private:
  explicit RestoreLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

constexpr std::string_view kWorkspacePrefix = ".restore-";

// The private folder of one restore in the data folder: the chosen file with its journal or log,
// and the checked copy made from them. Locked while the restore runs, so a sweep for copies left
// by a killed restore passes it over; removed with everything in it when the restore ends.
class Workspace {
 public:
  static Result<Workspace> create(const fs::path& data_dir) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::string pattern = (data_dir / (std::string(kWorkspacePrefix) + "XXXXXX")).string();
      if (::mkdtemp(pattern.data()) == nullptr) return Err{db::error_with_context(kCopyFailed, os_reason(errno))};
      // Another restore's sweep may take the folder between its making and the lock, before the
      // open or after it: then make another.
      const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;
      if (fd < 0) return Err{db::error_with_context(kCopyFailed, os_reason(errno))};
      (void)::flock(fd, LOCK_EX);
      struct stat info {};
      if (::fstat(fd, &info) == 0 && info.st_nlink > 0) return Workspace(fs::path(pattern), fd);
      ::close(fd);
    }
    return Err{db::error_with_context(kCopyFailed, os_reason(EAGAIN))};
  }
  Workspace(Workspace&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}
  Workspace& operator=(Workspace&&) = delete;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  ~Workspace() {
    if (fd_ < 0) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    ::close(fd_);
  }
  fs::path file(std::string_view name) const { return path_ / std::string(name); }

 private:
  Workspace(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  fs::path path_;
  int fd_ = -1;
};

Result<void> write_all(int fd, const char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{db::error_with_context(kCopyFailed, os_reason(errno))};
    done += static_cast<size_t>(n);
  }
  return ok();
}

uint64_t big_endian(const unsigned char* bytes, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | bytes[i];
  return v;
}

// A page size as stored (1 for 65 536), 0 when it is not one SQLite writes.
uint64_t valid_page_size(uint64_t page) {
  if (page == 1) page = 65536;
  return page >= 512 && page <= 65536 && (page & (page - 1)) == 0 ? page : 0;
}

// The page size of a database header, 0 when it is not one SQLite writes.
uint64_t header_page_size(const unsigned char* header) { return valid_page_size(big_endian(header + 16, 2)); }

// The bytes of the main file its header accounts for, 0 when the header's page count is not valid
// (it is valid only when written by the same change as the header's change counter, which every
// SQLite since 2010 keeps so).
uint64_t header_bytes(const unsigned char* header) {
  const uint64_t page = header_page_size(header);
  const uint64_t pages = big_endian(header + 28, 4);
  if (page == 0 || pages == 0 || big_endian(header + 92, 4) != big_endian(header + 24, 4)) return 0;
  return pages * page;
}

// One side file of the chosen database: the bytes of it that are copied, and how many pages of
// the main file the engine reads with it beside.
struct SideFile {
  std::string suffix;
  int fd = -1;
  uint64_t bytes = 0;
  uint64_t main_pages = 0;
};

bool read_at(int fd, unsigned char* buffer, size_t size, uint64_t at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Why a side file of the chosen file is refused; each sentence names it, so the operator can
// move it away and restore the main file alone.
std::string side_unreadable(const std::string& path) {
  return "فایل همراه «" + path + "» کنار نسخه پشتیبان کامل خوانده نمی\u200cشود" + std::string(kMoveSideAway);
}
std::string side_foreign(const std::string& path) {
  return "فایل همراه «" + path + "» کنار نسخه پشتیبان از همان فایل نیست" + std::string(kMoveSideAway);
}
std::string side_half_done(const std::string& path) {
  return "تراکنش نیمه\u200cتمامی که فایل همراه «" + path + "» نگه داشته است کامل برگردانده نمی\u200cشود" +
         std::string(kMoveSideAway);
}

uint32_t word_at(const unsigned char* bytes, bool big_endian_words) {
  return big_endian_words
             ? static_cast<uint32_t>(big_endian(bytes, 4))
             : static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

// The log's running checksum over `n` bytes (a multiple of 8), as the engine computes it.
void wal_checksum(const unsigned char* bytes, size_t n, bool big_endian_words, uint32_t& s1, uint32_t& s2) {
  for (size_t i = 0; i + 8 <= n; i += 8) {
    s1 += word_at(bytes + i, big_endian_words) + s2;
    s2 += word_at(bytes + i + 4, big_endian_words) + s1;
  }
}

// The write-ahead log beside the chosen file, read as the engine reads it: its frames of the
// current generation (the header's salts) up to the first whose checksum fails, of which the
// engine takes those up to the last commit; only those are copied, so a longer log (a sparse
// tail, older frames after a restart) is not. A log the engine would drop whole, one with frames
// of its generation past a break (committed changes the engine would drop), one beside a file
// not in write-ahead mode or of another page size was not written with the chosen file.
Result<SideFile> wal_side(int fd, uint64_t size, const std::string& path, const unsigned char* main_header) {
  unsigned char header[32];
  if (size < sizeof header || !read_at(fd, header, sizeof header, 0)) return Err{side_unreadable(path)};
  const uint64_t magic = big_endian(header, 4);
  const uint64_t page = valid_page_size(big_endian(header + 8, 4));
  if ((magic != 0x377f0682 && magic != 0x377f0683) || big_endian(header + 4, 4) != 3007000 || page == 0)
    return Err{side_unreadable(path)};
  const bool big_endian_words = (magic & 1) != 0;
  uint32_t s1 = 0, s2 = 0;
  wal_checksum(header, 24, big_endian_words, s1, s2);
  if (s1 != big_endian(header + 24, 4) || s2 != big_endian(header + 28, 4)) return Err{side_unreadable(path)};
  if (main_header[18] != 2 || main_header[19] != 2 || page != header_page_size(main_header))
    return Err{side_foreign(path)};

  const uint64_t frame = 24 + page;
  SideFile side{"-wal", fd, 32, 0};
  std::vector<unsigned char> buffer(frame);
  uint64_t at = 32;
  for (; at + frame <= size; at += frame) {
    if (!read_at(fd, buffer.data(), frame, at)) return Err{side_unreadable(path)};
    if (std::memcmp(buffer.data() + 8, header + 16, 8) != 0 || big_endian(buffer.data(), 4) == 0) break;
    uint32_t f1 = s1, f2 = s2;
    wal_checksum(buffer.data(), 8, big_endian_words, f1, f2);
    wal_checksum(buffer.data() + 24, page, big_endian_words, f1, f2);
    if (f1 != big_endian(buffer.data() + 16, 4) || f2 != big_endian(buffer.data() + 20, 4)) break;
    s1 = f1;
    s2 = f2;
    if (const uint64_t pages = big_endian(buffer.data() + 4, 4); pages != 0) {
      side.bytes = at + frame;
      side.main_pages = pages;
    }
  }
  const bool any_frame = at > 32;
  if (!any_frame && size >= 32 + frame) return Err{side_unreadable(path)};
  for (at += frame; at + frame <= size; at += frame) {
    unsigned char frame_header[24];
    if (!read_at(fd, frame_header, sizeof frame_header, at)) return Err{side_unreadable(path)};
    if (std::memcmp(frame_header + 8, header + 16, 8) == 0) return Err{side_unreadable(path)};
  }
  return side;
}

// A rollback journal the engine would play back (its first byte is not zero): it puts back the
// pages the database had before the change and cuts the file to their count, so no page past them
// is read. Every record of every segment must be there whole with its checksum right, in the
// page size of the chosen file: the engine stops at the first that is not and leaves the rest of
// the change in place. Only the segments are copied, so a longer file (a sparse tail) is not.
Result<std::optional<SideFile>> journal_side(int fd, uint64_t size, const std::string& path,
                                             const unsigned char* main_header) {
  static constexpr unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  unsigned char first = 0;
  if (size == 0) return std::optional<SideFile>();
  if (!read_at(fd, &first, 1, 0)) return Err{side_unreadable(path)};
  if (first == 0) return std::optional<SideFile>();  // finished, kept as zeros: nothing to play back
  unsigned char header[28];
  if (size < sizeof header || !read_at(fd, header, sizeof header, 0) || std::memcmp(header, kMagic, 8) != 0)
    return Err{side_half_done(path)};
  const uint64_t pages = big_endian(header + 16, 4);
  const uint64_t sector = big_endian(header + 20, 4);
  const uint64_t page = big_endian(header + 24, 4);
  if (sector < 32 || sector > 65536 || (sector & (sector - 1)) != 0 || valid_page_size(page) != page ||
      page != header_page_size(main_header))
    return Err{side_half_done(path)};
  const uint64_t record = 4 + page + 4;
  std::vector<unsigned char> buffer(record);
  uint64_t at = 0;
  uint64_t end = 0;
  while (at + sizeof header <= size) {
    if (!read_at(fd, header, sizeof header, at)) return Err{side_unreadable(path)};
    if (std::memcmp(header, kMagic, 8) != 0) break;
    uint64_t records = big_endian(header + 8, 4);
    const auto nonce = static_cast<uint32_t>(big_endian(header + 12, 4));
    uint64_t next = at + sector;
    // A journal written without syncing leaves the count open: its records fill the file.
    if (records == 0xffffffff) records = at == 0 && size > next ? (size - next) / record : 0;
    for (uint64_t r = 0; r < records; ++r, next += record) {
      if (next + record > size || !read_at(fd, buffer.data(), record, next)) return Err{side_half_done(path)};
      const uint64_t number = big_endian(buffer.data(), 4);
      uint32_t sum = nonce;
      for (uint64_t i = page - 200; i > 0 && i < page; i -= 200) sum += buffer[4 + i];
      if (number == 0 || sum != big_endian(buffer.data() + 4 + page, 4)) return Err{side_half_done(path)};
    }
    end = next;
    at = (next + sector - 1) / sector * sector;
  }
  return std::optional<SideFile>(SideFile{"-journal", fd, std::min(end, size), pages});
}

Result<void> copy_bytes(int in, uint64_t bytes, const fs::path& to) {
  const Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) return Err{db::error_with_context(kCopyFailed, os_reason(errno))};
  std::array<unsigned char, 65536> buffer{};
  uint64_t done = 0;
  while (done < bytes) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), bytes - done));
    const ssize_t n = ::pread(in, buffer.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return refuse(kUnreadable);
    TH_CHECK(write_all(out.get(), reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n)));
    done += static_cast<size_t>(n);
  }
  return ok();
}

// Opens the chosen file without waiting (a pipe or a device never holds the task), takes only a
// regular file that is not the live database, checks its header and size, and copies it with the
// write-ahead log or hot journal beside it into the workspace, where the engine may roll the
// journal back or read the log. Every later check, and the restore itself, reads those copies: the
// chosen file is never changed and cannot change under us. A file larger than its header and side
// files account for is refused before a byte is copied.
Result<fs::path> stage_chosen_file(const std::string& source, const fs::path& db_path, const Workspace& workspace) {
  const Fd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) return refuse(kUnreadable);
  struct stat info {};
  if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return refuse(kUnreadable);
  struct stat live {};
  if (::stat(db_path.c_str(), &live) == 0 && live.st_dev == info.st_dev && live.st_ino == info.st_ino)
    return refuse(kLiveFile);

  unsigned char header[100];
  if (!read_at(in.get(), header, 16, 0)) return refuse(kUnreadable);
  static constexpr char kSqliteHeader[16] = "SQLite format 3";  // with its closing zero byte
  if (std::memcmp(header, kSqliteHeader, 16) != 0) return refuse(kNotADatabase);
  if (!read_at(in.get(), header + 16, 84, 16)) return refuse(kDamaged);
  const uint64_t page = header_page_size(header);
  const uint64_t accounted = header_bytes(header);
  const auto size = static_cast<uint64_t>(info.st_size);
  if (accounted == 0 || size % page != 0) return refuse(kDamaged);

  std::vector<SideFile> sides;
  std::vector<std::unique_ptr<Fd>> side_fds;
  uint64_t main_bytes = size;
  for (const char* suffix : {"-wal", "-journal"}) {
    const std::string path = source + suffix;
    // The engine looks for the name and reads what it finds there: whatever stands under it must
    // be a file read whole, or the restore would take the chosen file otherwise than it reads.
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) {
      if (errno == ENOENT) continue;
      return Err{side_unreadable(path)};
    }
    auto fd = std::make_unique<Fd>(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat side_info {};
    if (fd->get() < 0 || ::fstat(fd->get(), &side_info) != 0 || !S_ISREG(side_info.st_mode))
      return Err{side_unreadable(path)};
    const auto side_size = static_cast<uint64_t>(side_info.st_size);
    std::optional<SideFile> side;
    if (std::string_view(suffix) == "-wal") {
      if (side_size == 0) continue;  // emptied by a checkpoint
      TH_TRY(side, wal_side(fd->get(), side_size, path, header));
    } else {
      TH_TRY(side, journal_side(fd->get(), side_size, path, header));
    }
    if (!side) continue;
    sides.push_back(*side);
    side_fds.push_back(std::move(fd));
  }
  if (sides.empty()) {
    // Alone, the file holds exactly the pages its header counts: a lost tail of zero bytes would
    // pass every later check, a tail past them (a sparse gigabyte) is never read by the engine.
    if (size != accounted) return refuse(kDamaged);
  } else {
    // With a log or a journal beside it the header may be behind or ahead of the file; the engine
    // reads no page past both the header's count and the side file's.
    uint64_t read = accounted;
    for (const SideFile& side : sides) read = std::max(read, side.main_pages * page);
    main_bytes = std::min(size, read);
  }

  const fs::path staged = workspace.file("chosen.db");
  TH_CHECK(copy_bytes(in.get(), main_bytes, staged));
  for (const SideFile& side : sides) TH_CHECK(copy_bytes(side.fd, side.bytes, staged.string() + side.suffix));
  return staged;
}

// A connection for reading a file nobody vouches for: its schema may not call functions with side
// effects and may not be written through, and every cell is checked as it is read.
Result<db::Connection> open_untrusted(const fs::path& file) {
  sqlite3* handle = nullptr;
  const int rc =
      sqlite3_open_v2(plain_sqlite_file_name(file.string()).c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
  db::Connection conn(handle);
  if (rc != SQLITE_OK) return refuse(kDamaged);
  sqlite3_busy_timeout(handle, 5000);
  sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  if (!conn.exec("PRAGMA cell_size_check = ON; PRAGMA query_only = ON")) return refuse(kDamaged);
  return conn;
}

// The rows of a one-column text query; nothing when the query fails.
std::optional<std::vector<std::string>> texts(const db::Connection& conn, std::string_view sql) {
  auto st = conn.prepare(sql);
  if (!st) return std::nullopt;
  std::vector<std::string> out;
  while (true) {
    auto row = st->step();
    if (!row) return std::nullopt;
    if (!*row) return out;
    out.push_back(st->text(0));
  }
}

// Characters a blank must stay beside: parts of words and the quotes that open or close names and texts.
bool word_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u) || c == '_' || c == '$' || c == '\'' || c == '"' || c == '`' || c == '[' ||
         c == ']';
}

}  // namespace

std::string normalized_schema_sql(std::string_view sql) {
  std::string out;
  bool pending_blank = false;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
      pending_blank = true;
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
      pending_blank = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      pending_blank = true;
      ++i;
      continue;
    }
    // Two words stay apart by one blank; punctuation needs none.
    if (pending_blank && !out.empty() && word_char(out.back()) && word_char(c)) out += ' ';
    pending_blank = false;
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      out += c;
      ++i;
      while (i < sql.size()) {
        out += sql[i];
        if (sql[i] == close) {
          // A doubled quote stands for itself inside the quoted text.
          if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
            out += sql[++i];
            ++i;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

Result<std::vector<std::string>> schema_objects(const db::Connection& conn) {
  // The planner's statistics table, which the program's own connections fill, is no part of the
  // schema; it is passed over only in exactly the form SQLite creates it.
  auto rows = texts(conn,
                    "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || COALESCE(sql, '') FROM sqlite_master "
                    "WHERE NOT (type = 'table' AND name = 'sqlite_stat1' AND "
                    "sql = 'CREATE TABLE sqlite_stat1(tbl,idx,stat)') "
                    "ORDER BY type, name");
  if (!rows) return refuse(kDamaged);
  for (std::string& row : *rows) row = normalized_schema_sql(row);
  return std::move(*rows);
}

static Result<std::vector<std::string>> migrated_schema_of(int64_t version, bool with_program_indexes) {
  std::vector<db::Migration> wanted;
  for (const db::Migration& m : db::compiled_migrations())
    if (m.version <= version) wanted.push_back(m);
  TH_TRY(db::Connection conn, db::open_connection(":memory:"));
  TH_CHECK(db::run_migrations(conn, wanted));
  // An older schema may lack a column an index names; such a file simply carries none of them.
  if (with_program_indexes && !db::create_program_indexes(conn)) return migrated_schema_of(version, false);
  return schema_objects(conn);
}

Result<std::vector<std::string>> migrated_schema(int64_t version) { return migrated_schema_of(version, false); }

// The program's own indexes stand beside the migrations' schema: a file made before they existed
// lacks them, a newer one has them. Each is passed over only in exactly the form the program
// creates it; any other index, or one of these names defined otherwise, still counts.
static Result<std::vector<std::string>> without_program_indexes(std::vector<std::string> found, int64_t version) {
  TH_TRY(std::vector<std::string> plain, migrated_schema_of(version, false));
  TH_TRY(std::vector<std::string> full, migrated_schema_of(version, true));
  std::vector<std::string> added;
  for (const std::string& row : full)
    if (std::find(plain.begin(), plain.end(), row) == plain.end()) added.push_back(row);
  std::erase_if(found,
                [&](const std::string& row) { return std::find(added.begin(), added.end(), row) != added.end(); });
  return found;
}

Result<int64_t> query_schema_version(const db::Connection& conn) {
  TH_TRY(db::Statement st, conn.prepare("SELECT MAX(version) FROM schema_migrations"));
  TH_TRY(bool row, st.step());
  if (!row) return Err{"جدول نسخه\u200cهای پایگاه داده پاسخی نداد"};
  if (st.column_type(0) != SQLITE_INTEGER) return Err{"نسخه پایگاه داده عدد صحیح نیست"};
  return st.int64(0);
}

namespace {

// The chosen file as the engine reads it (its hot journal rolled back, its log's pages taken in),
// checked whole, then written out compacted with the live file's page size: the online copy into
// a database in write-ahead mode needs both sides to have the same page size.
Result<fs::path> settled_copy(const fs::path& staged, const fs::path& db_path, const Workspace& workspace) {
  int64_t live_page_size = 0;
  {
    TH_TRY(db::Connection live, db::open_connection(db_path));
    TH_TRY(db::Statement st, live.prepare("PRAGMA page_size"));
    TH_TRY(bool row, st.step());
    if (row) live_page_size = st.int64(0);
  }
  const fs::path copy = workspace.file("checked.db");
  TH_TRY(db::Connection conn, open_untrusted(staged));
  auto integrity = texts(conn, "PRAGMA integrity_check");
  if (!integrity || *integrity != std::vector<std::string>{"ok"}) return refuse(kDamaged);
  // VACUUM INTO counts as a write for query_only, though it writes only the new file.
  if (!conn.exec("PRAGMA query_only = OFF")) return refuse(kDamaged);
  if (live_page_size > 0 && !conn.exec("PRAGMA page_size = " + std::to_string(live_page_size))) return refuse(kDamaged);
  auto st = conn.prepare("VACUUM INTO ?1");
  if (!st) return refuse(kDamaged);
  if (!st->bind(1, plain_sqlite_file_name(copy.string())).run()) return refuse(kDamaged);
  return copy;
}

Result<void> check_bounds(const fs::path& copy) {
  TH_TRY(db::Connection conn, open_untrusted(copy));
  return check_stored_values(conn);
}

// Everything the copy must pass before it may replace the live data; answers its schema version.
// Nothing here writes to the copy, so none of its own triggers can run.
Result<int64_t> check_copy(const fs::path& copy, const fs::path& db_path) {
  // The chosen file passed the integrity check before the engine wrote this copy of it.
  TH_TRY(db::Connection conn, open_untrusted(copy));
  auto ours = texts(conn,
                    "SELECT name FROM sqlite_master WHERE type='table' "
                    "AND name IN ('club_settings', 'backup_history', 'schema_migrations')");
  if (!ours) return refuse(kDamaged);
  if (ours->size() < 3) return refuse(kNotOurs);

  auto version = query_schema_version(conn);
  if (!version) return refuse(kNoVersion);
  {
    TH_TRY(db::Connection live, db::open_connection(db_path));
    TH_TRY(int64_t live_version, query_schema_version(live));
    if (*version > live_version) return refuse(kNewer);
  }

  // Every version up to its own, each once: a file with gaps was not made by our migrations.
  auto versions = texts(conn, "SELECT CAST(version AS TEXT) FROM schema_migrations ORDER BY version");
  if (!versions) return refuse(kDamaged);
  for (size_t i = 0; i < versions->size(); ++i)
    if ((*versions)[i] != std::to_string(i + 1)) return refuse(kForeignSchema);
  if (static_cast<int64_t>(versions->size()) != *version) return refuse(kForeignSchema);

  TH_TRY(std::vector<std::string> objects, schema_objects(conn));
  TH_TRY(std::vector<std::string> found, without_program_indexes(std::move(objects), *version));
  TH_TRY(std::vector<std::string> expected, migrated_schema(*version));
  if (found != expected) return refuse(kForeignSchema);

  auto dangling = texts(conn, "SELECT \"table\" FROM pragma_foreign_key_check");
  if (!dangling) return refuse(kDamaged);
  if (!dangling->empty()) return refuse(kBrokenReferences);
  return *version;
}

}  // namespace

void remove_stale_restore_copies(const fs::path& data_dir) {
  std::error_code ec;
  fs::directory_iterator it(data_dir, ec);
  if (ec) return;
  std::vector<fs::path> found;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->path().filename().string().rfind(kWorkspacePrefix, 0) == 0) found.push_back(it->path());
  }
  for (const fs::path& entry : found) {
    // A restore in progress holds its folder locked; only an abandoned copy can be locked here
    // (older versions left a plain file, with its journal beside it).
    const int fd = ::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fs::remove_all(entry, ec);
    }
    ::close(fd);
  }
}

void sweep_leftovers(const db::Database& database) {
  remove_stale_restore_copies(database.data_dir);
  remove_stale_backup_temporaries(database.data_dir / "backups");
  // The destination as the daily backup and a backup on request read it.
  if (auto destination = load_backup_destination(database.db_path); destination && !destination->empty())
    remove_stale_backup_temporaries(fs::path(*destination));
}

Result<BackupResult> restore_from_backup(const fs::path& db_path, const fs::path& data_dir, const std::string& source,
                                         const OnlineCopyPolicy& policy) {
  // A name with a zero byte would open a different file than the one chosen.
  if (source.find('\0') != std::string::npos) return refuse(kNotFound);
  TH_TRY(const RestoreLock running, RestoreLock::take(data_dir));

  remove_stale_restore_copies(data_dir);
  TH_TRY(Workspace workspace, Workspace::create(data_dir));
  TH_TRY(fs::path staged, stage_chosen_file(source, db_path, workspace));
  TH_TRY(fs::path copy, settled_copy(staged, db_path, workspace));
  TH_TRY(int64_t version, check_copy(copy, db_path));

  // An older backup is brought forward on the copy, so a failing migration never reaches the live file.
  TH_CHECK(db::open_and_migrate(copy));
  if (version != db::compiled_migrations().back().version) {
    TH_TRY(db::Connection migrated, open_untrusted(copy));
    const int64_t current = db::compiled_migrations().back().version;
    TH_TRY(std::vector<std::string> objects, schema_objects(migrated));
    TH_TRY(std::vector<std::string> found, without_program_indexes(std::move(objects), current));
    TH_TRY(std::vector<std::string> expected, migrated_schema(current));
    if (found != expected) return refuse(kForeignSchema);
  }
  TH_CHECK(check_bounds(copy));

  const int64_t moment = now_unix_seconds();
  const fs::path safety_folder = data_dir / "backups";
  std::error_code ec;
  fs::create_directories(safety_folder, ec);
  if (ec) return Err{db::error_with_context("ساخت پوشه پشتیبان ایمنی ناموفق بود", os_reason(ec))};
  const std::string safety_path =
      (safety_folder / ("before-restore-" + format_backup_timestamp(moment) + ".db")).string();

  // The restore's own history row travels with the copy: the live file changes once, whole.
  std::string message = "اطلاعات از نسخه پشتیبان بازیابی شد؛ نسخه ایمنی: " + safety_path;
  TH_CHECK(record_backup_history(copy, source, moment, message));

  // The safety copy is made while the copy holds the live file's write lock: every write answered
  // before it is in the safety copy, every later one waits for the restored data. (The live file
  // is in write-ahead mode, so the safety copy can read while the lock is held.)
  const auto make_safety_copy = [&]() -> Result<void> {
    // Read-only: a connection that may write would wait for the very lock the copy holds.
    TH_TRY(db::Connection live, db::open_read_only(db_path));
    Result<void> copied = vacuum_into(live, safety_path);
    if (!copied) return Err{db::error_with_context("ساخت نسخه پشتیبان ایمنی ناموفق بود", copied.error())};
    // The safety copy must be on the disk before the live content is overwritten.
    if (auto synced = flush_to_disk(safety_path); !synced)
      return Err{db::error_with_context("ساخت نسخه پشتیبان ایمنی ناموفق بود", synced.error())};
    return ok();
  };
  {
    TH_TRY(db::Connection checked, db::open_connection(copy));
    TH_TRY(db::Connection live, db::open_connection(db_path));
    TH_CHECK(copy_database_online(checked.handle(), live.handle(), policy,
                                  "آماده‌سازی بازیابی ناموفق بود",
                                  "بازیابی نسخه پشتیبان ناموفق بود", make_safety_copy));
  }
  return BackupResult{true, std::move(message), source};
}

namespace {

Result<BackupResult> restore_backup(const db::Database& database, const std::string& source) {
  if (source.find('\0') != std::string::npos) return refuse(kNotFound);
  std::error_code ec;
  const fs::file_status status = fs::status(source, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return refuse(kNotFound);
  return restore_from_backup(database.db_path, database.data_dir, source);
}

Result<void> reset_database(const db::Database& database) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, "شروع بازنشانی پایگاه داده ناموفق بود"));
  auto emptied = conn.exec(
      "DELETE FROM payments;"
      "DELETE FROM session_items;"
      "DELETE FROM session_segments;"
      "DELETE FROM sessions;"
      "DELETE FROM wallet_transactions;"
      "DELETE FROM stock_movements;"
      "UPDATE products SET stock=0;"
      "DELETE FROM expenses;"
      "DELETE FROM backup_history;");
  if (!emptied)
    return Err{db::error_with_context("پاک کردن داده‌های پایگاه داده ناموفق بود",
                                      emptied.error())};
  return tx.commit("ذخیره بازنشانی پایگاه داده ناموفق بود");
}

}  // namespace

void register_restore_commands(Registry& r) {
  r.add_task("restore_backup", "اجرای بازیابی پشتیبان ناموفق بود: ", [](const Call& c) -> Result<Reply> {
    const std::string source = c.args().text("source");
    TH_TRY(db::Database database, c.database());
    return to_reply(restore_backup(database, source));
  });
  r.add("reset_database", [](const Call& c) -> Result<Reply> {
    TH_TRY(db::Database database, c.database());
    return to_reply(reset_database(database));
  });
}

}  // namespace tallyhub::commands
