#pragma once
// The application handle that start-up, the window reveal and the background threads use:
// window requests by label, the page's events, and the shared Database state. The desktop
// shell implements it; any thread may call it (requests from other threads are carried out
// by the event loop, which owns every window).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/json.hpp"
#include "core/result.hpp"
#include "database/database.hpp"

namespace tallyhub::shell {

struct AppContext;

class App {
 public:
  virtual ~App() = default;

  // Whether a window has this label (none after it was closed).
  virtual bool has_window(std::string_view label) = 0;
  // Each request fails when no window has the label or the window refuses.
  virtual Result<void> set_title(std::string_view label, std::string_view title) = 0;
  virtual Result<void> show(std::string_view label) = 0;
  virtual Result<void> unminimize(std::string_view label) = 0;
  virtual Result<void> set_focus(std::string_view label) = 0;
  virtual Result<bool> is_visible(std::string_view label) = 0;
  virtual Result<void> close(std::string_view label) = 0;
  // Runs a script in the window's page; its result is not awaited.
  virtual Result<void> eval(std::string_view label, std::string_view script) = 0;

  // A back-end listener of a page event, kept for the whole run.
  virtual void listen(std::string event, std::function<void(const commands::json& payload)> handler) = 0;

  virtual const AppContext& context() const = 0;
  // The shared Database state; registered once, after the database is ready.
  virtual void manage_database(db::Database database) = 0;
  virtual std::optional<db::Database> database() const = 0;
};

}  // namespace tallyhub::shell
