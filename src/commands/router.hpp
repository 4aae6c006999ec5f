#pragma once
// The single entry for the page's named commands: exact name matching over the fixed table,
// strict argument reading, main-thread commands answered at once, the two task commands answered
// from their worker pool and the report reads from theirs. Every request is answered exactly once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/args.hpp"
#include "commands/command_table.hpp"
#include "commands/host.hpp"
#include "commands/json.hpp"
#include "core/result.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {

// A command's success value: JSON (a tree, or text written straight from the records), or raw
// bytes for the one command that answers bytes.
struct Reply {
  ojson value;
  std::optional<std::string> text;
  std::optional<std::vector<uint8_t>> bytes;

  static Reply null() { return Reply{ojson(nullptr), std::nullopt, std::nullopt}; }
  static Reply of(ojson v) { return Reply{std::move(v), std::nullopt, std::nullopt}; }
  static Reply written(std::string json_text) { return Reply{ojson(nullptr), std::move(json_text), std::nullopt}; }
  static Reply raw(std::vector<uint8_t> b) { return Reply{ojson(nullptr), std::nullopt, std::move(b)}; }
};

// Converts a command's Result into a reply: void → null, a record or list the writer knows → its
// text, anything else JSON-convertible → its tree.
inline Result<Reply> to_reply(Result<void> r) {
  if (!r) return Err{std::move(r).error()};
  return Reply::null();
}
// A reply the command made itself (written as it read) goes as it is.
inline Result<Reply> to_reply(Result<Reply> r) { return r; }
template <class T>
Result<Reply> to_reply(Result<T> r) {
  if (!r) return Err{std::move(r).error()};
  if constexpr (db::streamable<T>())
    return Reply::written(db::json_text(r.value()));
  else
    return Reply::of(ojson(std::move(r).value()));
}

// What the page receives: on success the reply's JSON text (or its bytes), on failure the text.
struct Response {
  bool ok = false;
  std::string text;
  std::optional<std::vector<uint8_t>> bytes;
  // For a refused argument: the command and the key, which a developer's tool may add on a
  // line of its own; the page shows `text` alone.
  std::string note;
};
using Responder = std::function<void(Response)>;

struct Request {
  std::string name;
  std::string args_json;  // the page's argument object as JSON text; empty means {}
  Responder respond;
};

// One call as a handler sees it.
class Call {
 public:
  Call(const std::string& command, const Args& args, std::optional<db::Database> database, Host& host)
      : command_(command), args_(args), database_(std::move(database)), host_(host) {}
  const std::string& command() const { return command_; }
  const Args& args() const { return args_; }
  // The registered Database state, or the state error naming this command.
  Result<db::Database> database() const;
  Host& host() const { return host_; }

 private:
  const std::string& command_;
  const Args& args_;
  std::optional<db::Database> database_;
  Host& host_;
};

using Handler = std::function<Result<Reply>(const Call&)>;

// The program's command names with where each runs.
const std::map<std::string, RunOn, std::less<>>& command_table();

class Registry {
 public:
  // Registers a main-thread command of the table.
  void add(std::string_view name, Handler handler);
  // Registers a task command; a fault of its work answers `fault_prefix` + the fault's text.
  void add_task(std::string_view name, std::string fault_prefix, Handler handler);
  // Registers a read command: it may only read, and runs off the window's thread.
  void add_read(std::string_view name, Handler handler);
  // Registers a passcode command: it runs off the window's thread, one at a time.
  void add_hash(std::string_view name, Handler handler);

  struct Entry {
    Handler handler;
    std::string fault_prefix;
  };
  const Entry* find(std::string_view name) const;

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

// The Persian texts of the router's own failures.
std::string not_a_command_text(std::string_view name);
std::string not_available_text(std::string_view name);
std::string missing_argument_text(std::string_view command, std::string_view key);
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason);
// "command …, argument …": where a refused argument was, for a developer's tool.
std::string argument_note(std::string_view command, std::string_view key);
std::string missing_state_text(std::string_view command);

// Threads started on first use that take jobs in arrival order.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads) : threads_(threads ? threads : 1) {}
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);
  // Until no job is queued or running, for at most `bound` (none: without bound); false when
  // one still is.
  bool wait_idle(std::optional<std::chrono::milliseconds> bound);

 private:
  void start();

  unsigned threads_;
  std::mutex mutex_;
  std::condition_variable queue_cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> queue_;
  size_t busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

class Router {
 public:
  explicit Router(Host& host, unsigned task_threads = 2);
  // A router over a registry of one's own (tests inject handlers with it).
  Router(Host& host, Registry registry, unsigned task_threads = 2);
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Registers the Database state; until then database commands answer the state error.
  void set_database(db::Database database);
  std::optional<db::Database> database() const;

  // false only for a name that is not a command (the request is dropped unanswered and the
  // caller answers it); otherwise the request is answered now or by its task.
  bool invoke_handler(Request request);

  // Runs a command on the calling thread, wherever it is meant to run, and returns its answer
  // (the benchmarks time a command's own work this way, apart from the hand-off to its pool).
  Response run_here(const std::string& name, const std::string& args_json);

  // Waits until no task is queued or running (for the command-line tool and tests).
  void wait_idle();
  // The same, for at most `bound`; false when a task is still queued or running then. A quit
  // or a restart waits this way, so a backup or a restore in progress is not cut short.
  bool wait_idle_for(std::chrono::milliseconds bound);

 private:
  Response run(const std::string& name, const Registry::Entry* entry, const std::string& args_json);

  Host& host_;
  Registry registry_;
  mutable std::mutex state_mutex_;
  std::optional<db::Database> database_;

  // Destroyed first: their threads may still use the members above.
  WorkerPool tasks_;
  WorkerPool reads_{2};
  // One thread: a change of the passcode and a check after it keep their order.
  WorkerPool hashes_{1};
};

// Every command family adds its handlers here; see modules.hpp.
void register_all_commands(Registry& registry);

}  // namespace tallyhub::commands
