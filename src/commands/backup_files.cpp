#include "commands/backup_files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/os_reason.hpp"
#include "commands/unicode_trim.hpp"
#include "core/clock.hpp"

namespace tallyhub::commands {

namespace fs = std::filesystem;

ojson serialize_backup_result(const BackupResult& r) { return ojson(r); }

std::string format_backup_timestamp(int64_t unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  std::tm utc{};
  char text[64];
  if (!gmtime_r(&t, &utc) || std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &utc) == 0)
    return "1970-01-01_00-00-00";
  return text;
}

bool is_backup_file_name(std::string_view name) {
  constexpr std::string_view prefix = "tallyhub-";
  constexpr std::string_view form = "####-##-##_##-##-##.db";  // # is an ASCII digit
  if (name.size() != prefix.size() + form.size() || name.substr(0, prefix.size()) != prefix) return false;
  name.remove_prefix(prefix.size());
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '#' ? (name[i] < '0' || name[i] > '9') : name[i] != form[i]) return false;
  }
  return true;
}

namespace {

std::optional<std::string> home_folder(const char* home) {
  if (home && *home) return std::string(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
  return std::nullopt;
}

// One value of user-dirs.dirs: "$HOME/…" or an absolute path, in double quotes; nothing else counts.
std::optional<fs::path> user_dir_value(std::string_view value, const std::string& home) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  value = value.substr(1, value.size() - 2);
  std::string out;
  if (value.substr(0, 5) == "$HOME") {
    out = home;
    value.remove_prefix(5);
  } else if (value.empty() || value.front() != '/') {
    return std::nullopt;
  }
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return fs::path(out);
}

std::mutex seams_mutex;
DocumentsResolver installed_resolver;
FileSync installed_sync;

}  // namespace

std::optional<fs::path> xdg_documents_folder(const char* home_env, const char* xdg_config_home) {
  auto home = home_folder(home_env);
  if (!home) return std::nullopt;
  fs::path config = (xdg_config_home && *xdg_config_home) ? fs::path(xdg_config_home) : fs::path(*home) / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::optional<fs::path> found;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = trim_white_space(line);
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    if (l.substr(0, key.size()) != key) continue;
    if (auto value = user_dir_value(trim_white_space(l.substr(key.size())), *home)) found = value;  // the last wins
  }
  if (found) return found;
  return fs::path(*home) / "Documents";
}

std::optional<fs::path> xdg_documents_folder() {
  return xdg_documents_folder(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"));
}

void install_documents_resolver(DocumentsResolver resolver) {
  std::lock_guard lock(seams_mutex);
  installed_resolver = std::move(resolver);
}

std::optional<fs::path> resolve_documents_folder() {
  DocumentsResolver resolver;
  {
    std::lock_guard lock(seams_mutex);
    resolver = installed_resolver;
  }
  return resolver ? resolver() : xdg_documents_folder();
}

Result<std::string> load_backup_destination(const fs::path& db_path) {
  TH_TRY(db::Connection conn, db::open_connection(db_path));
  TH_TRY(db::Statement st, conn.prepare("SELECT value FROM club_settings WHERE key='backup_destination'"));
  TH_TRY(bool row, st.step());
  std::string stored = row ? st.text(0) : std::string();
  if (!trim_white_space(stored).empty()) return stored;
  auto documents = resolve_documents_folder();
  if (!documents) return std::string();
  return (*documents / kDefaultBackupFolderName).string();
}

Result<void> record_backup_history(const fs::path& db_path, std::string_view destination, int64_t created_at,
                                   std::string_view message) {
  TH_TRY(db::Connection conn, db::open_connection(db_path));
  auto st =
      conn.prepare("INSERT INTO backup_history (destination, created_at, success, message) VALUES (?1, ?2, 1, ?3)");
  Result<void> written = st ? st->bind_all(destination, created_at, message).run() : Result<void>(Err{st.error()});
  if (!written) return Err{db::error_with_context("ثبت سابقه پشتیبان ناموفق بود", written.error())};
  return ok();
}

std::string plain_sqlite_file_name(const std::string& path) {
  if (path.rfind("file:", 0) == 0) return "./" + path;
  return path;
}

Result<void> vacuum_into(const db::Connection& conn, const std::string& path) {
  // The name is claimed once: only the call that created the file writes into it (the engine
  // takes an existing empty file as its target) or removes it. Another copy of the same second,
  // even one still empty, is left as it is.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Err{errno == EEXIST ? std::string(kCopyNameTaken) : os_reason(errno)};
  ::close(fd);
  auto st = conn.prepare("VACUUM INTO ?1");
  Result<void> copied = st ? st->bind(1, plain_sqlite_file_name(path)).run() : Result<void>(Err{st.error()});
  if (!copied) {
    (void)::unlink(path.c_str());
    (void)::unlink((path + "-journal").c_str());
    if (db::past_database_path_limit(path)) {
      db::log_engine_text("VACUUM INTO", copied.error());
      return Err{db::path_too_long_reason("مسیر فایل رونوشت", path.size())};
    }
  }
  return copied;
}

Result<void> sync_file_and_folder(const fs::path& file) {
  auto sync = [](const fs::path& p, int flags) -> Result<void> {
    const int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return Err{os_reason(errno)};
    const int rc = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    if (rc != 0) return Err{os_reason(saved)};
    return ok();
  };
  TH_CHECK(sync(file, O_RDONLY));
  fs::path folder = file.parent_path();
  return sync(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY);
}

void install_file_sync(FileSync sync) {
  std::lock_guard lock(seams_mutex);
  installed_sync = std::move(sync);
}

Result<void> flush_to_disk(const fs::path& file) {
  FileSync sync;
  {
    std::lock_guard lock(seams_mutex);
    sync = installed_sync;
  }
  return sync ? sync(file) : sync_file_and_folder(file);
}

void prune_backups(const fs::path& folder, std::string_view just_written) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<std::string> older;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name != just_written && is_backup_file_name(name)) older.push_back(std::move(name));
  }
  std::sort(older.begin(), older.end());
  const size_t keep_older = kBackupsKept - 1;
  if (older.size() <= keep_older) return;
  for (size_t i = 0; i < older.size() - keep_older; ++i) {
    // unlink, not remove: a folder of that name is counted but never deleted.
    (void)::unlink((folder / older[i]).c_str());
  }
}

bool is_backup_temporary_name(std::string_view name) {
  constexpr std::string_view prefix = ".tallyhub-backup-";
  constexpr std::string_view suffix = ".partial";
  return name.size() > prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix;
}

void remove_stale_backup_temporaries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<fs::path> stale;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (is_backup_temporary_name(it->path().filename().string())) stale.push_back(it->path());
  }
  for (const fs::path& file : stale) {
    // A copy in progress holds its file locked; only an abandoned one can be locked here.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      (void)::unlink(file.c_str());
      (void)::unlink((file.string() + "-journal").c_str());
    }
    ::close(fd);
  }
}

namespace {

// Two backups of one process can race for a name only on a file system that offers no
// exclusive rename; the lock makes the fallback check-and-rename whole within the process.
std::mutex publish_mutex;

// Moves `from` to `to` unless `to` exists. EEXIST when it does; the system's error otherwise.
int publish_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // No exclusive rename here: a hard link claims the name just as exclusively.
  if (::link(from.c_str(), to.c_str()) == 0) {
    (void)::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EXDEV) return errno;
  // Neither (a FAT memory stick): check and rename under the process lock.
  std::lock_guard lock(publish_mutex);
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  return 0;
}

Result<void> sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err{os_reason(errno)};
  const int rc = ::fsync(fd);
  const int saved = errno;
  ::close(fd);
  if (rc != 0) return Err{os_reason(saved)};
  return ok();
}

// The compacted copy, written under a temporary name of the folder that stays locked while it is
// written, flushed, then moved to `final_path` without replacing a file already there. Any
// failure removes the temporary file, so only a whole, flushed copy ever carries a backup name.
Result<void> write_backup_file(const db::Database& database, const fs::path& folder, const fs::path& final_path) {
  constexpr std::string_view kFailed = "ساخت نسخه پشتیبان ناموفق بود";
  std::string temporary;
  int fd = -1;
  // A sweep of another process may take the file between its making and the lock: then make another.
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    temporary = (folder / ".tallyhub-backup-XXXXXX.partial").string();
    fd = ::mkostemps(temporary.data(), static_cast<int>(std::string_view(".partial").size()), O_CLOEXEC);
    if (fd < 0) return Err{db::error_with_context(kFailed, os_reason(errno))};
    (void)::flock(fd, LOCK_EX);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_nlink == 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return Err{db::error_with_context(kFailed, os_reason(EAGAIN))};
  auto discard = [&] {
    (void)::unlink(temporary.c_str());
    (void)::unlink((temporary + "-journal").c_str());
    ::close(fd);
  };
  {
    auto conn = db::open_connection(database.db_path);
    if (!conn) {
      discard();
      return Err{std::move(conn).error()};
    }
    // The engine takes the existing empty file as its target.
    auto st = conn->prepare("VACUUM INTO ?1");
    Result<void> copied = st ? st->bind(1, plain_sqlite_file_name(temporary)).run() : Result<void>(Err{st.error()});
    if (!copied) {
      discard();
      // The folder is named, with the longest the engine takes for it, as the operator chose it.
      if (db::past_database_path_limit(temporary)) {
        db::log_engine_text(kFailed, copied.error());
        const size_t name = temporary.size() - folder.string().size();
        return Err{
            db::error_with_context(kFailed, db::path_too_long_reason("مسیر پوشه مقصد پشتیبان", folder.string().size(),
                                                                     db::longest_database_path() - name))};
      }
      return Err{db::error_with_context(kFailed, copied.error())};
    }
  }
  if (auto synced = flush_to_disk(temporary); !synced) {
    discard();
    return Err{db::error_with_context(kFailed, synced.error())};
  }
  if (const int error = publish_without_replacing(temporary, final_path); error != 0) {
    discard();
    if (error == EEXIST) return Err{std::string(kBackupNameTaken)};
    return Err{db::error_with_context(kFailed, os_reason(error))};
  }
  ::close(fd);
  // The new name itself must survive a power cut before older copies are pruned.
  if (auto synced = sync_folder(folder); !synced) return Err{db::error_with_context(kFailed, synced.error())};
  return ok();
}

}  // namespace

Result<BackupResult> make_backup(const db::Database& database, const std::optional<std::string>& destination,
                                 bool automatic) {
  const int64_t now = now_unix_seconds();
  const fs::path folder = destination ? fs::path(*destination) : database.data_dir / "backups";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Err{"ساخت پوشه مقصد پشتیبان ناموفق بود: " + folder.string() + " (" + os_reason(ec) + ")"};

  remove_stale_backup_temporaries(folder);
  const std::string file_name = "tallyhub-" + format_backup_timestamp(now) + ".db";
  const fs::path path = folder / file_name;
  // Checked again when the copy takes its name; this only spares a copy that cannot be kept.
  if (struct stat existing{}; ::lstat(path.c_str(), &existing) == 0) return Err{std::string(kBackupNameTaken)};
  TH_CHECK(write_backup_file(database, folder, path));
  prune_backups(folder, file_name);

  const std::string message(automatic ? kDailyBackupMadeMessage : kBackupMadeMessage);
  TH_CHECK(record_backup_history(database.db_path, path.string(), now, message));
  return BackupResult{true, message, path.string()};
}

Result<void> copy_database_online(sqlite3* source, sqlite3* destination, const OnlineCopyPolicy& policy,
                                  std::string_view start_context, std::string_view step_context,
                                  const std::function<Result<void>()>& once_held) {
  sqlite3_backup* copy = sqlite3_backup_init(destination, "main", source, "main");
  if (!copy) return Err{db::error_with_context(start_context, sqlite3_errmsg(destination))};
  int busy_in_a_row = 0;
  int rc = SQLITE_OK;
  // A step of no pages opens the destination's write transaction, which the copy keeps until it
  // is done or finished early.
  bool held = !once_held;
  while (true) {
    rc = sqlite3_backup_step(copy, held ? policy.pages_per_step : 0);
    if (!held && rc == SQLITE_OK) {
      held = true;
      if (Result<void> done = once_held(); !done) {
        (void)sqlite3_backup_finish(copy);
        return done;
      }
      continue;
    }
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      if (++busy_in_a_row > policy.busy_retries) break;
    } else if (rc == SQLITE_OK) {
      busy_in_a_row = 0;
    } else {
      break;
    }
    std::this_thread::sleep_for(policy.pause);
  }
  (void)sqlite3_backup_finish(copy);
  if (rc != SQLITE_DONE) return Err{db::error_with_context(step_context, sqlite3_errstr(rc))};
  return ok();
}

}  // namespace tallyhub::commands
