// The command table's argument shapes against what the handlers really read: every command runs
// once with a sample of its declared arguments while a trace records the keys and records read.
#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/args.hpp"
#include "commands/router.hpp"
#include "support/test_db.hpp"

using namespace tallyhub;
using namespace tallyhub::commands;

namespace {

// Builds a small value that fits a shape: a fixed scalar, a list of one element, or an object with
// every field of a named record, optional ones too. The list is not left empty, so that a handler
// has a record to read. An unknown name, or records nested past depth 4, ends in an exception
// instead of endless recursion.
json sample(const std::string& shape, int depth = 0) {
  if (shape == "integer") return 1;
  if (shape == "text") return "x";
  if (shape == "flag") return false;
  if (shape.size() >= 2 && shape.front() == '[') {
    json list = json::array();
    list.push_back(sample(shape.substr(1, shape.size() - 2), depth));
    return list;
  }
  const RecordEntry* record = find_record_entry(shape);
  if (!record || depth > 4) throw std::runtime_error("unknown shape " + shape);
  json object = json::object();
  for (const FieldShape& f : parse_shape_list(record->fields)) object[f.key] = sample(f.shape, depth + 1);
  return object;
}

struct Recorder : ArgsTrace {
  std::set<std::string> arguments;
  std::vector<std::pair<std::string, std::vector<std::string>>> records;
  void argument(const std::string& key) override { arguments.insert(key); }
  void record(const std::string& type_name, const std::vector<std::string>& fields) override {
    records.emplace_back(type_name, fields);
  }
};

// Both directions count: an argument read but not declared fails, and so does one declared but
// never read. Arguments are compared as sets, while a record's fields must also match in order.
// The replies are not checked, as sample values such as id 1 need not lead to success.
TEST(CommandTable, EveryHandlerReadsExactlyItsDeclaredArgumentsAndRecords) {
  tallyhub::testing::CommandHarness h;
  for (const CommandEntry& entry : command_entries()) {
    SCOPED_TRACE(std::string(entry.name));
    json args = json::object();
    std::set<std::string> declared;
    for (const FieldShape& f : parse_shape_list(entry.arguments)) {
      args[f.key] = sample(f.shape);
      declared.insert(f.key);
    }
    Recorder recorder;
    set_args_trace(&recorder);
    h.raw(std::string(entry.name), args.dump());
    // The trace points at a local recorder, so the router has to finish its work before the trace
    // is cleared and the recorder goes out of scope.
    h.router().wait_idle();
    set_args_trace(nullptr);
    EXPECT_EQ(recorder.arguments, declared);
    for (const auto& [type_name, fields] : recorder.records) {
      const RecordEntry* record = find_record_entry(type_name);
      ASSERT_NE(record, nullptr) << "record " << type_name << " is missing from the table";
      std::vector<std::string> keys;
      for (const FieldShape& f : parse_shape_list(record->fields)) keys.push_back(f.key);
      EXPECT_EQ(keys, fields) << "fields of " << type_name;
    }
  }
}

// Every key the table marks optional may be left out, and leaving out any other is refused as
// missing, in the command's arguments and in every record they carry: the help cannot promise
// what a handler refuses.
struct KeyPath {
  std::vector<std::string> path;  // object keys; a list is entered at its one element
  std::string record;             // the record holding the last key, empty at the top
  bool optional = false;
};

// Lists the keys of each level with the path to them, such as payment and then payment/amount. The
// path is copied per field, so siblings do not see each other's steps, and the depth bound stops a
// record that contains itself.
void collect_keys(const std::string& fields, const std::string& record, std::vector<std::string> prefix,
                  std::vector<KeyPath>& out, int depth = 0) {
  for (const FieldShape& f : parse_shape_list(fields)) {
    std::vector<std::string> path = prefix;
    path.push_back(f.key);
    out.push_back({path, record, f.optional});
    std::string shape = f.shape;
    if (shape.size() >= 2 && shape.front() == '[') {
      shape = shape.substr(1, shape.size() - 2);
      path.push_back("0");
    }
    if (const RecordEntry* r = find_record_entry(shape); r && depth < 4)
      collect_keys(std::string(r->fields), shape, path, out, depth + 1);
  }
}

void erase_at(json& value, const std::vector<std::string>& path) {
  json* at = &value;
  // The last step is left for the erase. At an array the walk takes element 0 whatever the path
  // says, so list/0/key enters list, then its one element, and key is erased there.
  for (size_t i = 0; i + 1 < path.size(); ++i) at = at->is_array() ? &(*at)[0] : &(*at)[path[i]];
  if (at->is_array()) at = &(*at)[0];
  at->erase(path.back());
}

TEST(CommandTable, OptionalKeysAreTheOnesTheHandlersLetGo) {
  tallyhub::testing::CommandHarness h;
  for (const CommandEntry& entry : command_entries()) {
    json args = json::object();
    for (const FieldShape& f : parse_shape_list(entry.arguments)) args[f.key] = sample(f.shape);
    std::vector<KeyPath> keys;
    collect_keys(std::string(entry.arguments), "", {}, keys);
    for (const KeyPath& k : keys) {
      std::string where;
      for (const std::string& p : k.path) where += "/" + p;
      SCOPED_TRACE(std::string(entry.name) + where);
      json without = args;
      erase_at(without, k.path);
      // Top-level keys and record fields are refused in different words, so the expected text
      // follows the key's level.
      const std::string missing = k.record.empty() ? missing_argument_text(entry.name, k.path.front())
                                                   : field_subject(k.path.back()) + " ارسال نشده است";
      const auto reply = h.raw(std::string(entry.name), without.dump());
      h.router().wait_idle();
      // Compares two booleans: the reply must be refused for this very key exactly when the key is
      // not optional. Searching for the text matters, since a call with sample values may fail for
      // another reason, which says nothing about the key.
      EXPECT_EQ(!reply.ok && reply.text.find(missing) != std::string::npos, !k.optional) << reply.text;
    }
  }
}

TEST(CommandTable, RouterTableAndShapes) {
  // The router's names are the table's, and every record a shape names exists.
  EXPECT_EQ(command_table().size(), command_entries().size());
  for (const CommandEntry& entry : command_entries()) {
    // The sample builder throws on a record name the table does not know, so it doubles as the
    // existence check.
    for (const FieldShape& f : parse_shape_list(entry.arguments)) EXPECT_NO_THROW(sample(f.shape)) << entry.name;
  }
  const CommandEntry* sale = find_command_entry("add_session_payment");
  ASSERT_NE(sale, nullptr);
  EXPECT_EQ(expanded_signature(*sale),
            R"(add_session_payment {"sessionId": integer, "payment": {"method": text, "amount": integer}})");
}

TEST(CommandTable, NearestNames) {
  struct Case {
    const char* typed;
    const char* first;
  } cases[] = {{"get_boards", "get_board"},
               {"list_customer", "list_customers"},
               {"pause", "pause_session"},
               {"setle_session", "settle_session"}};
  for (const Case& c : cases) {
    const auto near = nearest_command_names(c.typed);
    ASSERT_FALSE(near.empty()) << c.typed;
    EXPECT_EQ(near.front(), c.first) << c.typed;
  }
  EXPECT_TRUE(nearest_command_names("zzzzzzzzzzzzzzzzzz").empty());
}

}  // namespace
