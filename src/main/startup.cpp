#include "main/startup.hpp"

#include <cstdlib>
#include <system_error>
#include <thread>

#include "commands/daily_backup.hpp"
#include "commands/json.hpp"
#include "commands/text.hpp"
#include "database/database.hpp"
#include "shell/app_context.hpp"

namespace tallyhub::startup {

namespace fs = std::filesystem;
using shell::kMainWindow;
using shell::kSplashWindow;

const char* process_environment(const char* name) { return std::getenv(name); }

Result<fs::path> user_data_dir(const Environment& env) {
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
  const char* xdg = env("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
  const char* home = env("HOME");
  if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "share";
  return Err{"مسیر داده‌های برنامه در دسترس نیست: " +
             std::string("neither XDG_DATA_HOME nor HOME names an absolute folder")};
}

std::string read_venue_name(const db::Connection& conn) {
  std::string name;
  if (auto st = conn.prepare("SELECT value FROM club_settings WHERE key = 'club_name'")) {
    if (auto row = st->step(); row && *row && !st->is_null(0)) name = st->text(0);
  }
  name = commands::trim_unicode(name);
  return name.empty() ? std::string(db::kDefaultClubName) : name;
}

std::string read_venue_name(const fs::path& db_path) {
  auto conn = db::open_connection(db_path);
  if (!conn) return std::string(db::kDefaultClubName);
  return read_venue_name(*conn);
}

std::string splash_title_script(std::string_view name) {
  // A stored name is not guaranteed to be valid UTF-8; replacing bad bytes keeps the script whole.
  const std::string literal =
      commands::json(std::string(name)).dump(-1, ' ', false, commands::json::error_handler_t::replace);
  return "var el = document.getElementById('splash-title') || document.querySelector('.title'); if (el) el.textContent "
         "= " +
         literal + "; document.title = " + literal + ";";
}

void start_splash_fallback_thread(shell::App& app, std::chrono::milliseconds delay) {
  std::thread([&app, delay] {
    splash_fallback(app, delay, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
  }).detach();
}

void start_daily_backup_thread(shell::App& app) {
  std::thread([&app] { commands::daily_backup_loop([&app] { return app.database(); }); }).detach();
}

Result<void> setup_application(shell::App& app, const SetupOptions& options) {
  // 1. Every app-ready, a page reload included, reveals main again.
  app.listen("app-ready", [&app](const commands::json&) { on_app_ready(app); });
  // 2.
  (options.start_splash_fallback ? options.start_splash_fallback : start_splash_fallback_thread)(app,
                                                                                                 options.splash_delay);

  // 3.–5. The data folder and its backups folder.
  TH_TRY(fs::path base, user_data_dir(options.env));
  const fs::path data_dir = base / app.context().identity.identifier;
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec || !fs::is_directory(data_dir))
    return Err{"ساخت پوشه داده‌های برنامه ناموفق بود: " +
               (ec ? ec.message() : std::make_error_code(std::errc::not_a_directory).message())};
  const fs::path backups = data_dir / "backups";
  fs::create_directories(backups, ec);
  if (ec || !fs::is_directory(backups))
    return Err{"ساخت پوشه پشتیبان ناموفق بود: " +
               (ec ? ec.message() : std::make_error_code(std::errc::not_a_directory).message())};

  // 6.–8. The database at the newest schema with its default rows.
  const fs::path db_path = data_dir / db::kDatabaseFileName;
  {
    TH_TRY(db::Connection conn, db::open_connection(db_path));
    TH_CHECK(db::enable_wal(conn));
    TH_CHECK(db::run_migrations(conn));
    TH_CHECK(db::insert_default_settings(conn));
  }

  // 9. Titles from the venue name, on a connection of its own; no connection, no titles.
  if (auto conn = db::open_connection(db_path)) {
    const std::string name = read_venue_name(*conn);
    if (app.has_window(kMainWindow)) (void)app.set_title(kMainWindow, name);
    if (app.has_window(kSplashWindow)) (void)app.eval(kSplashWindow, splash_title_script(name));
  }

  // 10.–11. The shared state, then the backup thread that reads it.
  app.manage_database(db::Database{db_path, data_dir});
  (options.start_daily_backup ? options.start_daily_backup : start_daily_backup_thread)(app);
  return ok();
}

void on_app_ready(shell::App& app) {
  if (app.has_window(kMainWindow)) {
    auto database = app.database();
    const std::string name = database ? read_venue_name(database->db_path) : std::string(db::kDefaultClubName);
    // Each request on its own: a refusal does not stop the next.
    (void)app.set_title(kMainWindow, name);
    (void)app.show(kMainWindow);
    (void)app.set_title(kMainWindow, name);
    (void)app.set_focus(kMainWindow);
  }
  if (app.has_window(kSplashWindow)) (void)app.close(kSplashWindow);
}

void splash_fallback(shell::App& app, std::chrono::milliseconds delay,
                     const std::function<void(std::chrono::milliseconds)>& sleep) {
  sleep(delay);
  if (app.has_window(kMainWindow)) {
    auto visible = app.is_visible(kMainWindow);
    if (visible && !*visible) {
      (void)app.show(kMainWindow);
      (void)app.set_focus(kMainWindow);
    }
  }
  if (app.has_window(kSplashWindow)) (void)app.close(kSplashWindow);
}

void on_second_instance(shell::App& app) {
  if (!app.has_window(kMainWindow)) return;
  (void)app.unminimize(kMainWindow);
  (void)app.set_focus(kMainWindow);
}

}  // namespace tallyhub::startup
