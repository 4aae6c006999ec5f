/*
 * Answers the page's update commands by running the updater's blocking calls on detached threads,
 * so the caller of handle does not wait for the network. A check stores the offer it finds under a
 * new number and returns that as rid; an install must send it back, so the page can choose only
 * among offers found here and cannot supply an address. Offers, counter and install flag are
 * shared by the threads under one mutex. Without usable settings there is no updater, and both
 * commands answer with the stored error.
 */
#include "shell/updater_plugin.hpp"

#include <thread>
#include <utility>

#include "shell/app_context.hpp"
#include "shell/bridge.hpp"

namespace tallyhub::shell {

using commands::json;
using commands::ojson;
using commands::Response;

namespace {

constexpr std::string_view kCheck = "plugin:updater|check";
constexpr std::string_view kInstall = "plugin:updater|download_and_install";
constexpr int64_t kDefaultTimeoutMs = 30000;
constexpr int64_t kMaxTimeoutMs = 600000;

const std::string kUnknownUpdate =
    "این به‌روزرسانی دیگر در دسترس نیست؛ دوباره بررسی کنید";
const std::string kAlreadyInstalling = "نصب به‌روزرسانی هم‌اکنون در جریان است";

Response success(const ojson& value) { return Response{true, commands::dump_compact(value), std::nullopt}; }
Response failure(std::string text) { return Response{false, std::move(text), std::nullopt}; }

// A whole number of the argument object, `fallback` when absent.
Result<std::optional<int64_t>> integer_arg(std::string_view command, const json& args, const char* key) {
  // Null counts as absent, and a number with a fraction part such as 2.0 is refused, as it is not
  // stored as an integer.
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<int64_t>{};
  if (!it->is_number_integer()) return Err{commands::invalid_argument_text(command, key, "عدد صحیح 64 بیتی لازم است")};
  return std::optional<int64_t>{it->get<int64_t>()};
}

}  // namespace

UpdaterPlugin::UpdaterPlugin(const AppContext& context, PluginHost& host, std::filesystem::path executable)
    : host_(host) {
  auto entry = context.plugin_settings.find("updater");
  auto settings =
      entry == context.plugin_settings.end()
          ? Result<UpdaterSettings>(Err{"تنظیمات به‌روزرسانی در این نسخه نیست"})
          : read_updater_settings(json::parse(entry->second.dump()));
  if (settings)
    updater_.emplace(std::move(settings).value(), context.identity.version, std::move(executable));
  else
    settings_error_ = settings.error();
}

// False means the command belongs to someone else and `respond` was not used. True means it has
// been answered or its thread will answer.
bool UpdaterPlugin::handle(std::string_view command, const json& args, const Caller& caller,
                           commands::Responder respond) {
  if (command != kCheck && command != kInstall) return false;
  if (!updater_) {
    respond(failure(settings_error_));
    return true;
  }

  if (command == kCheck) {
    auto timeout = integer_arg(command, args, "timeout");
    if (!timeout) return respond(failure(timeout.error())), true;
    const int64_t ms = timeout->value_or(kDefaultTimeoutMs);
    // Zero must not pass: https_get takes a total timeout of 0 as no bound at all.
    if (ms < 1 || ms > kMaxTimeoutMs)
      return respond(failure(commands::invalid_argument_text(command, "timeout", "بیرون از بازه مجاز است"))), true;
    // The thread works on its own copies of the updater and of `state_`, so it does not reach back
    // into this object.
    std::thread([updater = *updater_, state = state_, ms, respond = std::move(respond)] {
      auto found = updater.check(std::chrono::milliseconds(ms));
      if (!found) return respond(failure(found.error()));
      // A null answer tells the page that there is nothing newer, as opposed to a failed check.
      if (!found->has_value()) return respond(success(nullptr));
      const UpdateOffer& offer = **found;
      uint64_t rid;
      {
        // Held only for storing the offer, not during the network call before it.
        std::lock_guard lock(state->mutex);
        rid = state->next_rid++;
        state->offers.emplace(rid, offer);
      }
      respond(success(ojson{{"rid", rid},
                            {"currentVersion", offer.current_version},
                            {"version", offer.version},
                            {"date", commands::optional_json(offer.date)},
                            {"body", offer.body}}));
    }).detach();
    return true;
  }

  auto rid = integer_arg(command, args, "rid");
  if (!rid) return respond(failure(rid.error())), true;
  if (!*rid) return respond(failure(commands::missing_argument_text(command, "rid"))), true;
  auto channel = integer_arg(command, args, "onEvent");
  if (!channel) return respond(failure(channel.error())), true;
  UpdateOffer offer;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->offers.find(static_cast<uint64_t>(**rid));
    if (it == state_->offers.end()) return respond(failure(kUnknownUpdate)), true;
    // Tested and set under one lock, so two requests cannot both start. The updater needs this,
    // because each install first deletes leftover temporary files in the program's folder.
    if (state_->installing) return respond(failure(kAlreadyInstalling)), true;
    state_->installing = true;
    // Copied, not removed, so the page can try the same rid again after a failure.
    offer = it->second;
  }
  // Only the host is passed as a pointer, so it must outlive the install. The window label is
  // copied because the caller's data may be gone by then.
  std::thread([updater = *updater_, state = state_, offer = std::move(offer), host = &host_,
               label = std::string(caller.window_label), channel = *channel, respond = std::move(respond)] {
    auto done = updater.download_and_install(offer, [&](const json& event) {
      // Without an onEvent channel the install runs the same but reports no progress.
      if (channel) host->deliver_to_channel(label, static_cast<uint64_t>(*channel), event);
    });
    {
      std::lock_guard lock(state->mutex);
      // Cleared before the answer goes out, so a page that retries at once is not told that an
      // install is still running.
      state->installing = false;
    }
    respond(done ? success(nullptr) : failure(done.error()));
  }).detach();
  return true;
}

}  // namespace tallyhub::shell
