#pragma once
// Strict readers of a command's JSON arguments. A reader throws ArgumentError; the router turns
// it into its Persian argument error naming the command and the key, before any work is done.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands/json.hpp"

namespace tallyhub::commands {

// Watches which argument keys and records the handlers read (tests compare it with the command
// table's signatures, so the help text cannot drift from the readers). Off unless installed.
struct ArgsTrace {
  virtual ~ArgsTrace() = default;
  virtual void argument(const std::string& key) = 0;
  virtual void record(const std::string& type_name, const std::vector<std::string>& fields) = 0;
};
// Installs `trace` for every read; nullptr removes it.
void set_args_trace(ArgsTrace* trace);

class ArgumentError : public std::runtime_error {
 public:
  ArgumentError(std::string key, std::string reason, bool missing)
      : std::runtime_error(reason), key_(std::move(key)), reason_(std::move(reason)), missing_(missing) {}
  const std::string& key() const { return key_; }
  const std::string& reason() const { return reason_; }
  bool missing() const { return missing_; }

 private:
  std::string key_;
  std::string reason_;
  bool missing_;
};

// The Persian names of records and fields in argument errors: «مشتری», «نام خانوادگی».
std::string record_label(std::string_view type_name);
std::string field_label(std::string_view field);
// "فیلد «…» در «…»", one field of a record in a developer's words.
std::string field_where(std::string_view field, std::string_view type_name);
// How a refusal names a field or an argument to the operator: its Persian name alone
// ("قیمت فروش"), the key in guillemets where it has none.
std::string field_subject(std::string_view field);

// A figure as the page writes it, in groups of three digits apart by commas: "1,000,000".
std::string grouped(int64_t n);

// Reading one JSON value as a given type; `where` names it in the reason. Each throws ArgumentError.
int64_t read_integer(const json& v, const std::string& key, const std::string& where);
std::string read_text(const json& v, const std::string& key, const std::string& where);
bool read_flag(const json& v, const std::string& key, const std::string& where);
// An integer that is an amount, price, cost or quantity: at most kMaxAmount either side of zero,
// so that sums of many stay exact in 64 bits and in the page's numbers.
// `field` is the amount's key, which tells toman from a count.
int64_t read_amount(const json& v, const std::string& key, const std::string& where, std::string_view field);
// An integer that is a moment to be stored: kMinStoredTime … kMaxStoredTime.
int64_t read_moment(const json& v, const std::string& key, const std::string& where);

// One argument record: a JSON object with camelCase keys, or (where its owner allows it) an array
// of its values in key order. Undeclared keys are ignored.
class Record {
 public:
  // `arg_key` is the command argument holding the record; `type_name` names it in errors
  // ("struct StartInput"); `fields` lists its keys in declaration order.
  Record(const json& value, std::string arg_key, std::string type_name, std::vector<std::string> fields,
         bool allow_array = true);

  bool has(std::string_view field) const;         // present and not null
  const json* raw(std::string_view field) const;  // nullptr when absent

  int64_t integer(std::string_view field) const;
  int64_t integer_or(std::string_view field, int64_t fallback) const;
  std::optional<int64_t> optional_integer(std::string_view field) const;
  // Integers within the bounds of read_amount and read_moment.
  int64_t amount(std::string_view field) const;
  int64_t amount_or(std::string_view field, int64_t fallback) const;
  std::optional<int64_t> optional_amount(std::string_view field) const;
  int64_t moment(std::string_view field) const;
  std::optional<int64_t> optional_moment(std::string_view field) const;
  std::string text(std::string_view field) const;
  std::string text_or(std::string_view field, std::string fallback) const;
  std::optional<std::string> optional_text(std::string_view field) const;
  bool flag(std::string_view field) const;
  bool flag_or(std::string_view field, bool fallback) const;
  std::vector<int64_t> integer_list_or_empty(std::string_view field) const;
  // A nested list of records, each read with the same rules.
  std::vector<Record> record_list(std::string_view field, std::string type_name, std::vector<std::string> fields,
                                  bool allow_array = true) const;

  const std::string& type_name() const { return type_name_; }

 private:
  [[noreturn]] void fail(std::string_view field, const std::string& reason, bool missing) const;
  std::string where(std::string_view field) const;

  std::string arg_key_;
  std::string type_name_;
  json object_;  // array form already mapped to an object
};

class Args {
 public:
  explicit Args(const json& object) : object_(object) {}

  int64_t integer(const std::string& key) const;
  std::optional<int64_t> optional_integer(const std::string& key) const;
  int64_t amount(const std::string& key) const;
  std::optional<int64_t> optional_amount(const std::string& key) const;
  std::vector<int64_t> moment_list(const std::string& key) const;
  std::string text(const std::string& key) const;
  std::optional<std::string> optional_text(const std::string& key) const;
  bool flag(const std::string& key) const;
  std::vector<int64_t> integer_list(const std::string& key) const;
  Record record(const std::string& key, std::string type_name, std::vector<std::string> fields,
                bool allow_array = true) const;
  std::vector<Record> record_list(const std::string& key, std::string type_name, std::vector<std::string> fields,
                                  bool allow_array = true) const;
  // The raw value of a required argument (missing → ArgumentError).
  const json& raw(const std::string& key) const { return require(key); }
  const json& object() const { return object_; }

 private:
  const json& require(const std::string& key) const;
  const json* find(const std::string& key) const;
  const json& object_;
};

}  // namespace tallyhub::commands
