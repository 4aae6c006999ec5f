#pragma once
// The program's start-up on the shell: the setup hook, the window reveal on the page's
// "app-ready", the splash fallback and the reaction to a second start.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "shell/app.hpp"

namespace tallyhub::startup {

inline constexpr std::chrono::milliseconds kSplashFallbackDelay = std::chrono::seconds(30);

// Reads an environment variable; tests pass their own.
using Environment = std::function<const char*(const char*)>;
const char* process_environment(const char* name);

// The roaming application-data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; the error describes why neither is usable.
Result<std::filesystem::path> user_data_dir(const Environment& env);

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
};

// The default thread starters: detached threads running splash_fallback / daily_backup_loop.
void start_splash_fallback_thread(shell::App& app, std::chrono::milliseconds delay);
void start_daily_backup_thread(shell::App& app);

// The setup hook; an error is fatal to start-up.
Result<void> setup_application(shell::App& app, const SetupOptions& options);

void on_app_ready(shell::App& app);
// Sleeps with `sleep`, then reveals main if still hidden and closes the splash window.
void splash_fallback(shell::App& app, std::chrono::milliseconds delay,
                     const std::function<void(std::chrono::milliseconds)>& sleep);
void on_second_instance(shell::App& app);

}  // namespace tallyhub::startup
