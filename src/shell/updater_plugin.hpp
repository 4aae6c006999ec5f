#pragma once
// The updater plugin's commands for the page: plugin:updater|check gives an offer with a handle
// (`rid`), plugin:updater|download_and_install installs the offer of a handle and reports its
// download on the page's channel (`onEvent`). Both run on a thread of their own and answer
// through the responder, which carries the reply to the event loop.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/router.hpp"
#include "shell/grants.hpp"
#include "shell/updater.hpp"

namespace tallyhub::shell {

class PluginHost;
struct AppContext;

class UpdaterPlugin {
 public:
  UpdaterPlugin(const AppContext& context, PluginHost& host, std::filesystem::path executable);

  // False for a command that is not one of its own.
  bool handle(std::string_view command, const commands::json& args, const Caller& caller, commands::Responder respond);

 private:
  struct State {
    std::mutex mutex;
    std::map<uint64_t, UpdateOffer> offers;
    uint64_t next_rid = 1;
    bool installing = false;
  };

  PluginHost& host_;
  std::optional<Updater> updater_;
  std::string settings_error_;
  // Shared with the worker threads, which may outlive a call's caller.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tallyhub::shell
