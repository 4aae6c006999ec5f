#include "main/startup.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/daily_backup.hpp"
#include "commands/json.hpp"
#include "commands/os_reason.hpp"
#include "commands/restore.hpp"
#include "commands/text.hpp"
#include "database/database.hpp"
#include "database/indexes.hpp"
#include "shell/app_context.hpp"

namespace tallyhub::startup {

namespace fs = std::filesystem;
using shell::kMainWindow;
using shell::kSplashWindow;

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

// Shared with the threads, so a thread left running past `stop` never outlives what it uses.
struct BackgroundThreads::State {
  StopSignal stop;
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
  std::vector<std::thread> threads;
};

BackgroundThreads::BackgroundThreads() : state_(std::make_shared<State>()) {}

BackgroundThreads::~BackgroundThreads() { (void)stop(std::chrono::milliseconds(0)); }

void BackgroundThreads::start(std::function<void(const StopSignal&)> body) {
  std::lock_guard lock(state_->mutex);
  ++state_->running;
  state_->threads.emplace_back([state = state_, body = std::move(body)] {
    try {
      body(state->stop);
    } catch (...) {
      // A background step that throws ends its thread, never the program.
    }
    {
      std::lock_guard ended_lock(state->mutex);
      --state->running;
    }
    state->ended.notify_all();
  });
}

bool BackgroundThreads::stop(std::chrono::milliseconds bound) {
  state_->stop.request_stop();
  std::vector<std::thread> threads;
  bool all_ended = false;
  {
    std::unique_lock lock(state_->mutex);
    all_ended = state_->ended.wait_for(lock, bound, [this] { return state_->running == 0; });
    threads.swap(state_->threads);
  }
  for (std::thread& t : threads) {
    if (all_ended)
      t.join();
    else
      t.detach();
  }
  return all_ended;
}

void start_splash_fallback_thread(BackgroundThreads& background, shell::App& app, std::chrono::milliseconds delay) {
  background.start([&app, delay](const StopSignal& stop) {
    splash_fallback(app, delay, [&stop](std::chrono::milliseconds d) { return stop.wait_for(d); });
  });
}

void start_daily_backup_thread(BackgroundThreads& background, shell::App& app) {
  background.start([&app](const StopSignal& stop) {
    commands::daily_backup_loop([&app] { return app.database(); }, {},
                                [&stop](std::chrono::milliseconds d) { return stop.wait_for(d); });
  });
}

Result<void> setup_application(shell::App& app, const SetupOptions& options) {
  // Every app-ready, a page reload included, reveals main again; the fallback reveals it when
  // no app-ready comes.
  app.listen("app-ready", [&app](const commands::json&) { on_app_ready(app); });
  if (options.start_splash_fallback)
    options.start_splash_fallback(app, options.splash_delay);
  else
    start_splash_fallback_thread(*options.background, app, options.splash_delay);

  // The data folder and its backups folder.
  TH_TRY(fs::path base, user_data_dir(options.env));
  const fs::path data_dir = base / app.context().identity.identifier;
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec || !fs::is_directory(data_dir))
    return Err{"ساخت پوشه داده‌های برنامه ناموفق بود: " +
               commands::os_reason(ec ? ec.value() : ENOTDIR)};
  const fs::path backups = data_dir / "backups";
  fs::create_directories(backups, ec);
  if (ec || !fs::is_directory(backups))
    return Err{"ساخت پوشه پشتیبان ناموفق بود: " + commands::os_reason(ec ? ec.value() : ENOTDIR)};

  // The database at the newest schema with its default rows.
  const fs::path db_path = data_dir / db::kDatabaseFileName;
  TH_CHECK(db::prepare_database(db_path));
  // Copies left by a restore or a backup that was killed part-way can be as large as the database.
  commands::sweep_leftovers(db::Database{db_path, data_dir});

  // Titles from the venue name, on a connection of its own; no connection, no titles.
  if (auto conn = db::open_connection(db_path)) {
    const std::string name = read_venue_name(*conn);
    if (app.has_window(kMainWindow)) (void)app.set_title(kMainWindow, name);
    if (app.has_window(kSplashWindow)) (void)app.eval(kSplashWindow, splash_title_script(name));
  }

  // The shared state, then the backup thread that reads it.
  app.manage_database(db::Database{db_path, data_dir});
  if (options.start_daily_backup)
    options.start_daily_backup(app);
  else
    start_daily_backup_thread(*options.background, app);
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
                     const std::function<bool(std::chrono::milliseconds)>& wait) {
  if (!wait(delay)) return;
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
