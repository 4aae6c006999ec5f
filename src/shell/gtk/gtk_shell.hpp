#pragma once
// The shell on GTK 3 + WebKitGTK: one GtkApplication (single instance by its id), both windows
// from their definitions in one web context, the app scheme over the asset table, and the
// page bridge. Only this file and main know GTK.
#include <chrono>
#include <functional>

#include "core/result.hpp"
#include "shell/app.hpp"
#include "shell/app_context.hpp"

namespace tallyhub::shell::gtk {

// How long a quit or a restart waits for a task command (a backup, a restore) still running.
inline constexpr std::chrono::milliseconds kQuitWaitForTasks = std::chrono::seconds(30);
// How long closing a window (or quitting) waits for its page to send what it still holds.
inline constexpr std::chrono::milliseconds kCloseWaitForPage = std::chrono::seconds(3);

// The shell's parts, registered in order before it runs.
class ShellBuilder {
 public:
  // A second start activates the running instance, which calls this.
  ShellBuilder& single_instance(std::function<void(App&)> on_second_instance);
  ShellBuilder& process();      // restart and exit for the page
  ShellBuilder& updater();      // its settings come from the configuration record
  ShellBuilder& dialogs();      // native file choosers
  ShellBuilder& file_system();  // its scope is empty: every path is refused
  // The setup hook: runs once the windows exist; an error is fatal to start-up.
  ShellBuilder& setup(std::function<Result<void>(App&)> hook);
  // Automation mode for the end-to-end tests driven by WebKitWebDriver.
  ShellBuilder& automation(bool on);

  // Runs until the application quits; the event loop's exit code, or why the shell could not
  // start. `restart` is set when the page asked for a restart.
  Result<int> run(AppContext context, bool& restart);

 private:
  std::function<void(App&)> on_second_instance_;
  std::function<Result<void>(App&)> setup_;
  bool automation_ = false;
  std::vector<const char*> plugins_;
};

}  // namespace tallyhub::shell::gtk
