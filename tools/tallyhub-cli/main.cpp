// Runs one named command on a database file, through the same router the program uses.
//   tallyhub-cli --data-dir DIR [--now SECONDS] COMMAND [JSON]
//   tallyhub-cli [--data-dir DIR] --help | help [COMMAND]
// Success: the reply on stdout (compact JSON on one line, or the raw bytes), exit 0.
// Failure: the error text on stderr, exit 1. Bad usage: exit 2.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "billing/money.hpp"
#include "commands/os_reason.hpp"
#include "commands/restore.hpp"
#include "commands/router.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"

namespace {

constexpr const char* kUsage =
    "usage: tallyhub-cli --data-dir DIR [--now SECONDS] COMMAND [JSON]\n"
    "       tallyhub-cli help [COMMAND]\n";

int usage(const std::string& why) {
  std::cerr << "tallyhub-cli: " << why << "\n" << kUsage;
  return 2;
}

// The sentence refusing a command that needs the program's window, or none.
std::optional<std::string_view> needs_window_text(std::string_view command) {
  if (command == "set_window_title")
    return "تغییر عنوان پنجره به پنجره برنامه نیاز دارد و ابزار خط فرمان پنجره\u200cای ندارد";
  if (command == "open_browser_url")
    return "باز کردن مرورگر به پنجره برنامه نیاز دارد و ابزار خط فرمان پنجره\u200cای ندارد";
  if (command == "open_file_directory")
    return "باز کردن پوشه به پنجره برنامه نیاز دارد و ابزار خط فرمان پنجره\u200cای ندارد";
  return std::nullopt;
}

void print_suggestions(std::ostream& out, const std::string& name) {
  const auto near = tallyhub::commands::nearest_command_names(name);
  if (near.empty()) return;
  out << "did you mean:";
  for (const auto& n : near) out << " " << n;
  out << "\n";
}

// The whole list, or one command with its records written out, from the router's own table.
int help(const std::optional<std::string>& command) {
  using namespace tallyhub::commands;
  if (command) {
    const CommandEntry* entry = find_command_entry(*command);
    if (!entry) {
      std::cerr << not_a_command_text(*command) << "\n";
      print_suggestions(std::cerr, *command);
      return 2;
    }
    std::cout << expanded_signature(*entry) << "\n";
    if (entry->run_on == RunOn::Task) std::cout << "(runs as a background task; the reply follows when it is done)\n";
    return 0;
  }
  std::cout << "Runs one command of the program on the database in DIR and prints its reply as JSON.\n"
            << kUsage << "\n"
            << "  --data-dir DIR   the data folder (tallyhub.db is created and migrated there)\n"
            << "  --now SECONDS    fix the clock at these Unix seconds (0 to " << tallyhub::billing::kMaxStoredTime
            << ")\n"
            << "  JSON             one object with the command's arguments; \"?\" marks a key that may be left out\n\n"
            << "Commands:\n";
  for (const CommandEntry& entry : command_entries()) std::cout << "  " << entry.name << " " << entry.arguments << "\n";
  std::cout << "\nRecords (a record may also be sent as an array of its values in this order):\n";
  for (const RecordEntry& r : record_entries()) std::cout << "  " << r.name << " " << r.fields << "\n";
  std::cout
      << "\nExit status: 0 success (reply on stdout), 1 the command failed (its sentence on stderr), 2 bad usage.\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tallyhub;
  std::optional<std::filesystem::path> data_dir;
  std::optional<int64_t> now;
  std::optional<std::string> command;
  std::optional<std::string> args_json;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") return help(std::nullopt);
  }
  // "help" stands where a command does, so it may follow the options a caller always passes.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data-dir") {
      if (++i >= argc) return usage("--data-dir needs a folder");
      data_dir = argv[i];
    } else if (a == "--now") {
      if (++i >= argc) return usage("--now needs seconds");
      std::string v = argv[i];
      int64_t parsed = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), parsed);
      if (ec != std::errc() || end != v.data() + v.size()) return usage("--now must be whole seconds");
      // Every moment a command stores must lie in the range the commands accept.
      if (parsed < billing::kMinStoredTime || parsed > billing::kMaxStoredTime)
        return usage("--now must be between " + std::to_string(billing::kMinStoredTime) + " and " +
                     std::to_string(billing::kMaxStoredTime));
      now = parsed;
    } else if (!command) {
      command = a;
    } else if (!args_json) {
      args_json = a;
    } else {
      return usage(*command == "help" ? "help takes at most one command" : "too many arguments");
    }
  }
  if (command == "help") return help(args_json);
  if (!data_dir) return usage("--data-dir is required");
  if (!command) return usage("a command is required");
  if (args_json) {
    // Refused as the program's router refuses it (too deep, duplicate keys, not JSON, not an
    // object), in its sentence alone; still bad usage.
    auto parsed = commands::parse_strict(*args_json);
    const std::optional<std::string> refused = !parsed                ? std::optional<std::string>(parsed.error())
                                               : !parsed->is_object() ? std::optional<std::string>("شیء JSON لازم است")
                                                                      : std::nullopt;
    if (refused) {
      std::cerr << commands::invalid_argument_text(*command, "args", *refused) << "\n";
      return 2;
    }
  }

  // The window commands act on the program's own window, which this tool has none of: an
  // answer of null would say they did what they did not.
  if (auto needs = needs_window_text(*command)) {
    std::cerr << *needs << "\n";
    return 1;
  }

  FixedClock fixed(now.value_or(0));
  if (now) install_clock(&fixed);

  std::error_code ec;
  std::filesystem::create_directories(*data_dir / "backups", ec);
  if (ec) {
    std::cerr << db::error_with_context("ساخت پوشه داده\u200cهای برنامه ناموفق بود", commands::os_reason(ec)) << "\n";
    return 1;
  }
  db::Database database{*data_dir / std::string(db::kDatabaseFileName), *data_dir};
  if (auto prepared = db::prepare_database(database.db_path); !prepared) {
    std::cerr << prepared.error() << "\n";
    return 1;
  }
  // As the program's start does: what a killed restore or backup left goes.
  commands::sweep_leftovers(database);

  commands::NullHost host;
  commands::Router router(host);
  router.set_database(database);
  std::promise<commands::Response> answered;
  bool taken = router.invoke_handler(commands::Request{
      *command, args_json.value_or(""), [&](commands::Response r) { answered.set_value(std::move(r)); }});
  if (!taken) {
    std::cerr << commands::not_a_command_text(*command) << "\n";
    print_suggestions(std::cerr, *command);
    return 1;
  }
  commands::Response response = answered.get_future().get();
  router.wait_idle();
  if (!response.ok) {
    std::cerr << response.text << "\n";
    if (!response.note.empty()) std::cerr << response.note << "\n";
    return 1;
  }
  if (response.bytes) {
    // An empty reply (no background stored) may have no buffer at all: nothing to write.
    if (!response.bytes->empty()) std::fwrite(response.bytes->data(), 1, response.bytes->size(), stdout);
  } else {
    std::cout << response.text << "\n";
  }
  return 0;
}
