#pragma once
// The program's start-up on the shell: the setup hook, the window reveal on the page's
// "app-ready", the splash fallback and the reaction to a second start.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/stop_signal.hpp"
#include "database/sqlite.hpp"
#include "shell/app.hpp"
#include "shell/paths.hpp"

namespace tallyhub::startup {

inline constexpr std::chrono::milliseconds kSplashFallbackDelay = std::chrono::seconds(30);
// How long a quit or a restart waits for a backup or restore in progress before the process ends
// anyway (a copy cut short keeps its temporary name and never takes a backup's place).
inline constexpr std::chrono::milliseconds kQuitWaitForBackups = std::chrono::seconds(30);

// The program's own threads beside the event loop (the splash fallback, the daily backup). They
// wait on one stop signal; `stop` asks them to end and waits a bounded time for them, so a daily
// backup in progress can finish its copy before a quit or a restart.
class BackgroundThreads {
 public:
  BackgroundThreads();
  ~BackgroundThreads();
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;

  void start(std::function<void(const StopSignal&)> body);
  // Asks every thread to stop and waits up to `bound`; true when all have ended. Threads still
  // running then are left to the process's end.
  bool stop(std::chrono::milliseconds bound);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using shell::Environment;
using shell::process_environment;
using shell::user_data_dir;

// The stored venue name, trimmed; the default name when unreadable, missing or blank.
std::string read_venue_name(const db::Connection& conn);
std::string read_venue_name(const std::filesystem::path& db_path);

// The script that puts the venue name into the splash page: the name as a JSON string literal.
std::string splash_title_script(std::string_view name);

struct SetupOptions {
  Environment env = process_environment;
  std::chrono::milliseconds splash_delay = kSplashFallbackDelay;
  // Starts the splash fallback thread (tests run it their own way).
  std::function<void(shell::App&, std::chrono::milliseconds)> start_splash_fallback;
  // Starts the daily backup thread; it is handed the application handle.
  std::function<void(shell::App&)> start_daily_backup;
  // Where the default starters run their threads; the program stops it when the shell quits.
  std::shared_ptr<BackgroundThreads> background = std::make_shared<BackgroundThreads>();
};

// The default thread starters: threads of `background` running splash_fallback / daily_backup_loop.
void start_splash_fallback_thread(BackgroundThreads& background, shell::App& app, std::chrono::milliseconds delay);
void start_daily_backup_thread(BackgroundThreads& background, shell::App& app);

// The setup hook; an error is fatal to start-up.
Result<void> setup_application(shell::App& app, const SetupOptions& options);

void on_app_ready(shell::App& app);
// Waits with `wait`, then reveals main if still hidden and closes the splash window; a wait that
// answers false (the program is quitting) ends it without touching a window.
void splash_fallback(shell::App& app, std::chrono::milliseconds delay,
                     const std::function<bool(std::chrono::milliseconds)>& wait);
void on_second_instance(shell::App& app);

}  // namespace tallyhub::startup
