/*
 * Answers the commands that pages send to the back end. handle asks the gate first, then refuses
 * the command, passes it to the router as an application command, or parses its arguments and runs
 * it as a plugin command. Events link the two sides: emit reaches both back-end handlers and the
 * listeners that pages registered, whose maps share one mutex. Dialogs, restart and exit go
 * through the plugin host, and plugin commands not matched here are offered to the updater last.
 */
#include "shell/bridge.hpp"

#include <utility>

#include "shell/updater_plugin.hpp"

namespace tallyhub::shell {

using commands::json;
using commands::ojson;
using commands::Response;

namespace {

// A success carries compact JSON, so nullptr arrives as null; a failure carries its plain text
// without JSON quoting.
Response success(const ojson& value) { return Response{true, commands::dump_compact(value), std::nullopt}; }
Response failure(std::string text) { return Response{false, std::move(text), std::nullopt}; }

constexpr std::string_view kDialogOpen = "plugin:dialog|open";

}  // namespace

std::string not_provided_text(std::string_view command) {
  return "فرمان " + std::string(command) + " در این برنامه فراهم نیست";
}

std::string forbidden_path_text(std::string_view path) { return "دسترسی به مسیر " + std::string(path) + " مجاز نیست"; }

// Allows ASCII letters, digits and - / : _ only: "sync:done" passes, while an empty name, a space
// or any byte of a non-ASCII letter fails.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Absent or null options keep their defaults, and unknown keys are ignored. A value of the wrong
// type fails the whole call, with the first bad key named in the error, so no half-read options
// reach the dialog.
Result<OpenDialogOptions> read_dialog_options(const json& args) {
  OpenDialogOptions o;
  auto bad = [](std::string_view key, std::string_view reason) {
    return Err{commands::invalid_argument_text(kDialogOpen, key, reason)};
  };
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return o;
  const json& options = *it;
  if (!options.is_object()) return bad("options", "شیء JSON لازم است");
  for (const char* key : {"directory", "multiple"}) {
    auto f = options.find(key);
    if (f == options.end() || f->is_null()) continue;
    if (!f->is_boolean()) return bad(std::string("options.") + key, "مقدار true یا false لازم است");
    (std::string_view(key) == "directory" ? o.directory : o.multiple) = f->get<bool>();
  }
  for (const char* key : {"title", "defaultPath"}) {
    auto f = options.find(key);
    if (f == options.end() || f->is_null()) continue;
    if (!f->is_string()) return bad(std::string("options.") + key, "متن لازم است");
    (std::string_view(key) == "title" ? o.title : o.default_path) = f->get<std::string>();
  }
  auto filters = options.find("filters");
  if (filters != options.end() && !filters->is_null()) {
    if (!filters->is_array()) return bad("options.filters", "فهرست لازم است");
    for (const json& f : *filters) {
      if (!f.is_object()) return bad("options.filters", "شیء JSON لازم است");
      DialogFilter filter;
      auto name = f.find("name");
      // Inside a filter nothing is optional: a missing or null name or extension list is an error,
      // unlike the fields above.
      if (name == f.end() || !name->is_string()) return bad("options.filters.name", "متن لازم است");
      filter.name = name->get<std::string>();
      auto exts = f.find("extensions");
      if (exts == f.end() || !exts->is_array()) return bad("options.filters.extensions", "فهرست لازم است");
      for (const json& e : *exts) {
        if (!e.is_string()) return bad("options.filters.extensions", "متن لازم است");
        filter.extensions.push_back(e.get<std::string>());
      }
      o.filters.push_back(std::move(filter));
    }
  }
  return o;
}

Bridge::Bridge(const AppContext& context, commands::Router& router, PluginHost& host, std::filesystem::path executable)
    : context_(context),
      router_(router),
      host_(host),
      updater_(std::make_unique<UpdaterPlugin>(context, host, std::move(executable))) {}

// Defined here because deleting the updater needs the complete UpdaterPlugin type, which this file
// includes.
Bridge::~Bridge() = default;

void Bridge::listen(std::string event, std::function<void(const json&)> handler) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.emplace(std::move(event), std::move(handler));
}

// Copies the matching handlers and page ids under the lock, then calls them after releasing it,
// back-end handlers before pages. A page listener removed in between can therefore still be sent
// this event.
void Bridge::emit(std::string_view event, const json& payload) {
  std::vector<std::function<void(const json&)>> native;
  std::vector<std::pair<uint64_t, std::string>> pages;
  {
    // Listeners run outside the lock: a listener may register another.
    std::lock_guard lock(listeners_mutex_);
    auto [from, to] = listeners_.equal_range(event);
    for (auto it = from; it != to; ++it) native.push_back(it->second);
    for (const auto& [id, l] : page_listeners_)
      if (l.event == event) pages.emplace_back(id, l.label);
  }
  for (auto& handler : native) handler(payload);
  for (const auto& [id, label] : pages) host_.deliver_to_page(label, id, event, payload);
}

void Bridge::handle(std::string_view command, std::string_view args_json, const Caller& caller,
                    commands::Responder respond) {
  switch (gate(context_.grants, command, caller)) {
    case GateDecision::Refused:
      respond(failure(not_allowed_text(command)));
      return;
    case GateDecision::Application: {
      // The request is moved into the router, so the name is kept here for the failure text;
      // respond is copied into it for the same reason.
      std::string name(command);
      commands::Request request{name, std::string(args_json), respond};
      // A false result means that the router did not take the command, so the answer has to be
      // given here.
      if (!router_.invoke_handler(std::move(request))) respond(failure(commands::not_a_command_text(name)));
      return;
    }
    case GateDecision::Plugin:
      break;
  }
  // Empty argument text counts as an empty object. Any other JSON value than an object is refused,
  // because the plugin commands look their arguments up by key.
  json args = json::object();
  if (!args_json.empty()) {
    auto parsed = commands::parse_strict(args_json);
    if (!parsed || !parsed->is_object()) {
      respond(failure(commands::invalid_argument_text(command, "args", parsed ? "شیء JSON لازم است" : parsed.error())));
      return;
    }
    args = std::move(parsed).value();
  }
  plugin(command, args, caller, std::move(respond));
}

// Compares the command with each known name in turn; a branch that matches answers and returns, so
// only unmatched commands reach the updater at the end.
void Bridge::plugin(std::string_view command, const json& args, const Caller& caller, commands::Responder respond) {
  // A missing argument and a null one give the same error, while a value of another type gets a
  // different one.
  auto text_arg = [&](const char* key) -> Result<std::string> {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return Err{commands::missing_argument_text(command, key)};
    if (!it->is_string()) return Err{commands::invalid_argument_text(command, key, "متن لازم است")};
    return it->get<std::string>();
  };

  if (command == "plugin:event|emit") {
    auto event = text_arg("event");
    if (!event) return respond(failure(event.error()));
    if (!valid_event_name(*event))
      return respond(failure(commands::invalid_argument_text(command, "event", "نام رویداد نامعتبر است")));
    auto payload = args.find("payload");
    // Back-end handlers run inside this call, so the page gets its answer only after they have
    // returned. A missing payload is delivered as null.
    emit(*event, payload == args.end() ? json(nullptr) : *payload);
    return respond(success(nullptr));
  }
  if (command == "plugin:event|listen") {
    auto event = text_arg("event");
    if (!event) return respond(failure(event.error()));
    if (!valid_event_name(*event))
      return respond(failure(commands::invalid_argument_text(command, "event", "نام رویداد نامعتبر است")));
    uint64_t id;
    {
      // The id is taken and stored under one lock, so two pages registering at once cannot get the
      // same id. The label kept with it says where to deliver and who may remove the listener.
      std::lock_guard lock(listeners_mutex_);
      id = next_listener_id_++;
      page_listeners_.emplace(id, PageListener{std::string(caller.window_label), *event});
    }
    return respond(success(id));
  }
  if (command == "plugin:event|unlisten") {
    auto id = args.find("eventId");
    // A negative or fractional id is refused here, but an unknown id, or one of another window,
    // changes nothing and still gets the success answer.
    if (id == args.end() || !id->is_number_unsigned())
      return respond(failure(commands::invalid_argument_text(command, "eventId", "عدد صحیح 64 بیتی لازم است")));
    {
      std::lock_guard lock(listeners_mutex_);
      auto it = page_listeners_.find(id->get<uint64_t>());
      // A page may only drop its own listeners.
      if (it != page_listeners_.end() && it->second.label == caller.window_label) page_listeners_.erase(it);
    }
    return respond(success(nullptr));
  }
  if (command == "plugin:app|version") return respond(success(context_.identity.version));
  if (command == "plugin:app|name") return respond(success(context_.identity.product_name));
  if (command == "plugin:app|identifier") return respond(success(context_.identity.identifier));
  if (command == kDialogOpen) {
    auto options = read_dialog_options(args);
    if (!options) return respond(failure(options.error()));
    // Copied out because the callback may run after options is gone; it captures its own copy of
    // respond too.
    const bool multiple = options->multiple;
    host_.open_dialog(caller.window_label, *options, [respond, multiple](std::vector<std::string> paths) {
      // No paths gives null. Otherwise the shape follows the request, not the number of paths: a
      // plain string for a single choice, and an array for a multiple one even when it holds one
      // path.
      if (paths.empty()) return respond(success(nullptr));
      if (!multiple) return respond(success(paths.front()));
      ojson list = ojson::array();
      for (auto& p : paths) list.push_back(std::move(p));
      respond(success(list));
    });
    return;
  }
  if (command == "plugin:process|restart") {
    // Answered before the restart is requested, since the page could not count on an answer
    // afterwards.
    respond(success(nullptr));
    host_.restart();
    return;
  }
  if (command == "plugin:process|exit") {
    auto code = args.find("code");
    int status = 0;
    if (code != args.end() && !code->is_null()) {
      if (!code->is_number_integer())
        return respond(failure(commands::invalid_argument_text(command, "code", "عدد صحیح 64 بیتی لازم است")));
      // Keeps the low eight bits: 3 stays 3, 256 becomes 0 and -1 becomes 255. Without a code, or
      // with null, the status is 0.
      status = static_cast<int>(code->get<int64_t>() & 0xff);
    }
    respond(success(nullptr));
    host_.exit(status);
    return;
  }
  if (command.starts_with("plugin:fs|")) {
    // The file-system plugin's scope allows nothing: every path is refused.
    auto path = args.find("path");
    // The refusal names the path when it is text; a missing path or one of another type leaves
    // that place empty.
    return respond(
        failure(forbidden_path_text(path != args.end() && path->is_string() ? path->get<std::string>() : "")));
  }
  // The updater returns true when it has taken the command; respond stays usable here for the
  // final refusal when it has not.
  if (updater_->handle(command, args, caller, respond)) return;
  respond(failure(not_provided_text(command)));
}

}  // namespace tallyhub::shell
