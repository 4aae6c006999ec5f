#pragma once
// The program's commands as one table: each name with where it runs and the shape of the argument
// object its handler reads. The router takes its names from here and the command-line tool prints
// its help from here; a test runs every handler and compares what it reads with these shapes.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhub::commands {

// Main: on the window's thread, in arrival order (every write). Task: the long background jobs
// (backup, restore) on their pool. Read: the report reads, on a pool of their own, each on its
// own read-only connection, so the window keeps painting while a year is read. Hash: the
// passcode's check and change, whose hash is slow on purpose (a third of a second); on a thread of
// their own, in arrival order, so no frame of the window waits for it.
enum class RunOn { Main, Task, Read, Hash };

struct CommandEntry {
  std::string_view name;
  RunOn run_on;
  // The argument object: `{"key": shape, …}`; a shape is integer, text, flag, a record's name, or
  // a list `[shape]`; `?` marks a key that may be left out or null.
  std::string_view arguments;
};

// A record the commands read, with its fields in key order (the order of the array form).
struct RecordEntry {
  std::string_view name;
  std::string_view fields;  // `{"field": shape, …}` like a command's arguments
};

std::span<const CommandEntry> command_entries();
std::span<const RecordEntry> record_entries();
const CommandEntry* find_command_entry(std::string_view name);
const RecordEntry* find_record_entry(std::string_view name);

// The keys of a `{"key": shape, …}` text in their order, and the shape of each.
struct FieldShape {
  std::string key;
  std::string shape;  // without the `?`
  bool optional = false;
};
std::vector<FieldShape> parse_shape_list(std::string_view text);

// The command's arguments with every record written out in place, e.g.
// `counter_sale {"input": {"customerId": integer?, "items": [{"kind": text, …}], …}}`.
std::string expanded_signature(const CommandEntry& entry);

// Up to `count` command names nearest to `name` (edit distance, then a shared word), best first.
std::vector<std::string> nearest_command_names(std::string_view name, size_t count = 3);

}  // namespace tallyhub::commands
