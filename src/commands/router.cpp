/*
 * Turns a command name and a JSON argument text into one response, on the caller's thread or on a
 * worker's. The fixed table decides whether a name exists and where it runs, while the registry
 * holds the handler, so a name can be known yet have no handler. Both entry points end in the same
 * run step, which parses the arguments, takes a copy of the database state, calls the handler and
 * turns errors and exceptions into a failed response. Workers share the registry and the database
 * state with the calling thread: handlers are registered at construction, and the state is guarded
 * by a mutex.
 */
#include "commands/router.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "commands/modules.hpp"

namespace tallyhub::commands {

// Built on the first call and then shared read-only, so threads may look names up without a lock.
// If a name were listed twice, emplace would keep the first entry.
const std::map<std::string, RunOn, std::less<>>& command_table() {
  static const std::map<std::string, RunOn, std::less<>> table = [] {
    std::map<std::string, RunOn, std::less<>> t;
    for (const CommandEntry& entry : command_entries()) t.emplace(std::string(entry.name), entry.run_on);
    return t;
  }();
  return table;
}

// The name must be in the table with the matching RunOn kind, or the program ends at registration
// instead of running a handler on the wrong thread. Registering a name again replaces its earlier
// entry.
void Registry::add(std::string_view name, Handler handler) {
  auto it = command_table().find(name);
  if (it == command_table().end() || it->second != RunOn::Main) std::terminate();  // a programming error
  entries_[std::string(name)] = Entry{std::move(handler), {}};
}

void Registry::add_task(std::string_view name, std::string fault_prefix, Handler handler) {
  auto it = command_table().find(name);
  if (it == command_table().end() || it->second != RunOn::Task) std::terminate();
  entries_[std::string(name)] = Entry{std::move(handler), std::move(fault_prefix)};
}

void Registry::add_read(std::string_view name, Handler handler) {
  auto it = command_table().find(name);
  if (it == command_table().end() || it->second != RunOn::Read) std::terminate();
  entries_[std::string(name)] = Entry{std::move(handler), {}};
}

void Registry::add_hash(std::string_view name, Handler handler) {
  auto it = command_table().find(name);
  if (it == command_table().end() || it->second != RunOn::Hash) std::terminate();
  entries_[std::string(name)] = Entry{std::move(handler), {}};
}

// The pointer aims into a map node, so it survives later insertions; queued jobs rely on this.
const Registry::Entry* Registry::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::string not_a_command_text(std::string_view name) { return "فرمان " + std::string(name) + " یافت نشد"; }

std::string not_available_text(std::string_view name) {
  return "فرمان " + std::string(name) + " هنوز در این نسخه در دسترس نیست";
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return "فرمان " + std::string(command) + ": آرگومان " + std::string(key) + " ارسال نشده است";
}

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "فرمان " + std::string(command) + ": آرگومان " + std::string(key) + " نامعتبر است: " + std::string(reason);
}

std::string argument_note(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + ", argument " + std::string(key);
}

std::string missing_state_text(std::string_view command) {
  return "فرمان " + std::string(command) + ": وضعیت Database ثبت نشده است";
}

Result<db::Database> Call::database() const {
  if (!database_) return Err{missing_state_text(command_)};
  return *database_;
}

Router::Router(Host& host, unsigned task_threads) : host_(host), tasks_(task_threads) {
  register_all_commands(registry_);
}

Router::Router(Host& host, Registry registry, unsigned task_threads)
    : host_(host), registry_(std::move(registry)), tasks_(task_threads) {}

Router::~Router() = default;

void Router::set_database(db::Database database) {
  std::lock_guard lock(state_mutex_);
  database_ = std::move(database);
}

// Returns a copy made under the lock, so a running command keeps the state it began with even if
// set_database replaces it meanwhile.
std::optional<db::Database> Router::database() const {
  std::lock_guard lock(state_mutex_);
  return database_;
}

Response Router::run(const std::string& name, const Registry::Entry* entry, const std::string& args_json) {
  // A null entry means that the table knows the name but no handler was registered for it.
  if (!entry) return Response{false, not_available_text(name), std::nullopt};
  json object = json::object();
  if (!args_json.empty()) {
    auto parsed = parse_strict(args_json);
    if (!parsed) return Response{false, invalid_argument_text(name, "args", parsed.error()), std::nullopt};
    object = std::move(parsed).value();
    if (!object.is_object())
      return Response{false, invalid_argument_text(name, "args", "شیء JSON لازم است"), std::nullopt};
  }
  Args args(object);
  // The call keeps references to the name and the arguments, so a handler must not store it beyond
  // its own return.
  Call call(name, args, database(), host_);
  try {
    Result<Reply> result = entry->handler(call);
    if (!result) return Response{false, std::move(result).error(), std::nullopt};
    Reply reply = std::move(result).value();
    // Bytes win over written text, and text over the JSON tree, which is serialised only when
    // neither is set.
    if (reply.bytes) return Response{true, {}, std::move(reply.bytes)};
    if (reply.text) return Response{true, std::move(*reply.text), std::nullopt};
    return Response{true, dump_compact(reply.value), std::nullopt};
  } catch (const ArgumentError& e) {
    // Only the default wording is replaced by the text that names the command and key; a missing
    // argument with its own reason falls through and shows that reason.
    if (e.missing() && e.reason() == "ارسال نشده است")
      return Response{false, missing_argument_text(name, e.key()), std::nullopt};
    // The operator reads the field's refusal alone; the command and the key are for a
    // developer's tool.
    return Response{false, e.reason(), std::nullopt, argument_note(name, e.key())};
  } catch (const std::exception& e) {
    // The prefix is empty except for commands added with add_task.
    return Response{false, entry->fault_prefix + e.what(), std::nullopt};
  } catch (...) {
    return Response{false, entry->fault_prefix + "خطای ناشناخته", std::nullopt};
  }
}

bool Router::invoke_handler(Request request) {
  auto it = command_table().find(request.name);
  if (it == command_table().end()) return false;
  const Registry::Entry* entry = registry_.find(request.name);
  if (it->second == RunOn::Main) {
    Response response = run(request.name, entry, request.args_json);
    request.respond(std::move(response));
    return true;
  }
  // A main-thread write has committed before its call returns, so a read that arrives after it
  // is queued after that commit and its snapshot, taken at its first statement, holds the write.
  auto shared = std::make_shared<Request>(std::move(request));
  // The job holds a bare entry pointer and this router, which is sound because the pools are
  // destroyed, and their threads joined, before the registry.
  WorkerPool& pool = it->second == RunOn::Read ? reads_ : it->second == RunOn::Hash ? hashes_ : tasks_;
  pool.submit([this, shared, entry] {
    Response response = run(shared->name, entry, shared->args_json);
    shared->respond(std::move(response));
  });
  return true;
}

Response Router::run_here(const std::string& name, const std::string& args_json) {
  if (command_table().find(name) == command_table().end())
    return Response{false, not_a_command_text(name), std::nullopt};
  return run(name, registry_.find(name), args_json);
}

void Router::wait_idle() {
  tasks_.wait_idle(std::nullopt);
  reads_.wait_idle(std::nullopt);
  hashes_.wait_idle(std::nullopt);
}

// One deadline covers the three pools in turn. With a bound of 500 ms, if the tasks take 200, the
// reads get about 300; if those use it up, the hashes get 0, which still succeeds when that pool
// is already idle.
bool Router::wait_idle_for(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  if (!tasks_.wait_idle(bound)) return false;
  const auto left = [&] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                    std::chrono::milliseconds(0));
  };
  return reads_.wait_idle(left()) && hashes_.wait_idle(left());
}

// Jobs still queued are run before the threads exit, so destruction can take as long as the
// remaining work.
WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queue_cv_.notify_all();
  for (auto& w : workers_) w.join();
}

// Called by submit with the mutex held, so the new threads wait at their first lock until the job
// is queued.
void WorkerPool::start() {
  for (unsigned i = 0; i < threads_; ++i) {
    workers_.emplace_back([this] {
      while (true) {
        std::function<void()> job;
        {
          std::unique_lock lock(mutex_);
          queue_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
          // Waking to an empty queue can only mean stopping; while jobs remain, the worker goes on
          // taking them.
          if (queue_.empty()) return;
          job = std::move(queue_.front());
          queue_.pop_front();
          // Counted under the same lock as the removal, so wait_idle can't see an empty queue and
          // no busy worker while a job is in hand.
          ++busy_;
        }
        // Runs unlocked so that other workers and submit can proceed. An exception leaving the job
        // would end the program.
        job();
        {
          std::lock_guard lock(mutex_);
          --busy_;
        }
        idle_cv_.notify_all();
      }
    });
  }
}

void WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (workers_.empty()) start();
    queue_.push_back(std::move(job));
  }
  queue_cv_.notify_one();
}

// A job must not wait without bound on its own pool: it counts as busy itself, so the wait would
// never end.
bool WorkerPool::wait_idle(std::optional<std::chrono::milliseconds> bound) {
  std::unique_lock lock(mutex_);
  auto idle = [this] { return queue_.empty() && busy_ == 0; };
  if (!bound) {
    idle_cv_.wait(lock, idle);
    return true;
  }
  return idle_cv_.wait_for(lock, *bound, idle);
}

void register_all_commands(Registry& r) {
  register_window_commands(r);
  register_session_commands(r);
  register_session_state_commands(r);
  register_session_item_commands(r);
  register_session_payment_commands(r);
  register_settlement_commands(r);
  register_counter_sale_commands(r);
  register_rental_commands(r);
  register_history_commands(r);
  register_station_type_commands(r);
  register_station_commands(r);
  register_product_commands(r);
  register_stock_commands(r);
  register_service_commands(r);
  register_customer_commands(r);
  register_customer_level_commands(r);
  register_wallet_commands(r);
  register_expense_commands(r);
  register_finance_commands(r);
  register_settings_commands(r);
  register_club_commands(r);
  register_data_version_commands(r);
  register_password_commands(r);
  register_background_commands(r);
  register_backup_commands(r);
  register_restore_commands(r);
}

}  // namespace tallyhub::commands
