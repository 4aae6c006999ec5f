#pragma once
// The page's one way in: every call names a command and carries its argument object as JSON
// text. The gate decides; plugin commands are served here over the platform's PluginHost,
// the application's own commands go to the router. Every call is answered exactly once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/router.hpp"
#include "shell/app_context.hpp"
#include "shell/grants.hpp"
#include "shell/updater.hpp"

namespace tallyhub::shell {

class UpdaterPlugin;

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
};

// What the plugins need of the platform.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  // A native file chooser over the caller's window; `done` receives the chosen paths (none
  // when cancelled) on the main thread.
  virtual void open_dialog(std::string_view parent_label, const OpenDialogOptions& options,
                           std::function<void(std::vector<std::string>)> done) = 0;
  // Ends the program and starts it again / ends it with a status.
  virtual void restart() = 0;
  virtual void exit(int code) = 0;
  // Hands an event to a page listener registered with plugin:event|listen.
  virtual void deliver_to_page(std::string_view label, uint64_t listener_id, std::string_view event,
                               const commands::json& payload) = 0;
  // Hands one message to the page's channel `channel` (a progress callback of one call); may be
  // called from any thread, and messages arrive in the order they were sent.
  virtual void deliver_to_channel(std::string_view label, uint64_t channel, const commands::json& message) = 0;
};

// "فرمان X در این برنامه فراهم نیست": a granted command that this shell does not provide.
std::string not_provided_text(std::string_view command);
// The file-system plugin's answer: its scope is empty, so no path is reachable.
std::string forbidden_path_text(std::string_view path);
// Event names are letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name);
// The options of plugin:dialog|open, read strictly (unknown keys ignored).
Result<OpenDialogOptions> read_dialog_options(const commands::json& args);

class Bridge {
 public:
  // `executable` is the file an update replaces.
  Bridge(const AppContext& context, commands::Router& router, PluginHost& host,
         std::filesystem::path executable = running_executable());
  ~Bridge();

  // Back-end listeners of page events (on_app_ready); they run on the main thread.
  void listen(std::string event, std::function<void(const commands::json&)> handler);
  // Raises an event: back-end listeners first, then page listeners.
  void emit(std::string_view event, const commands::json& payload);

  // One call from a page. `args_json` is the argument object's JSON text (empty means {}).
  void handle(std::string_view command, std::string_view args_json, const Caller& caller, commands::Responder respond);

 private:
  void plugin(std::string_view command, const commands::json& args, const Caller& caller, commands::Responder respond);

  struct PageListener {
    std::string label;
    std::string event;
  };

  const AppContext& context_;
  commands::Router& router_;
  PluginHost& host_;
  std::unique_ptr<UpdaterPlugin> updater_;
  std::mutex listeners_mutex_;
  std::multimap<std::string, std::function<void(const commands::json&)>, std::less<>> listeners_;
  std::map<uint64_t, PageListener> page_listeners_;
  uint64_t next_listener_id_ = 1;
};

}  // namespace tallyhub::shell
