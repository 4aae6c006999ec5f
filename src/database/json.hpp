#pragma once
#include <concepts>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/result.hpp"
#include "database/wide.hpp"

namespace tallyhub::db {

using json = nlohmann::json;
// Replies keep the key order in which records declare their fields.
using ojson = nlohmann::ordered_json;

// The deepest nesting of arrays and objects a text may have; our deepest record sits at four.
inline constexpr size_t kMaxJsonDepth = 64;

// Parses exactly one JSON value (white space around it allowed). Duplicate keys in any object
// are refused, unlike the library's default of keeping the last one, and so is nesting deeper than
// kMaxJsonDepth. The error is a short reason.
Result<json> parse_strict(std::string_view text);

// Compact text of a reply value; non-ASCII stays UTF-8.
std::string dump_compact(const ojson& value);

// A nullable field: its value, or JSON null.
template <class T>
ojson optional_json(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

// A list field: always an array, never null, even when empty.
template <class T>
ojson array_json(const std::vector<T>& values) {
  ojson a = ojson::array();
  for (const auto& v : values) a.push_back(ojson(v));
  return a;
}

// Compact JSON text written straight into one buffer as the values are given, byte for byte what
// dump_compact prints for the same value, without building a tree first: a year's report is
// megabytes of small records. Commas and colons are placed by the writer.
class JsonWriter {
 public:
  void null();
  void boolean(bool v);
  void integer(int64_t v);
  void unsigned_integer(uint64_t v);
  // Exact decimal digits, past 64 bits too (a reader of JSON numbers takes them as written).
  void wide_integer(__int128 v);
  void string(std::string_view v);
  void begin_object();
  // Keys are the records' own ASCII names.
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

  std::string take() { return std::move(out_); }
  size_t size() const { return out_.size(); }
  // Room for `more` bytes beyond what is written, within a bound of a few hundred megabytes.
  void reserve_more(size_t more);

 private:
  void before_value();

  std::string out_;
  bool comma_ = false;
};

// A record lists its fields once, in the order of its keys:
//   template <class Out> void describe(Out& out, const Customer& c) { out("id", c.id); ... }
// Both the streaming writer and the tree builder read that one list.
struct FieldWriter;
template <class T>
concept Described = requires(FieldWriter& out, const T& v) {
  describe(out, v);
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// Whether a value of T is written without any tree: scalars, texts, records, and nullable or
// list fields of those.
template <class T>
constexpr bool streamable() {
  if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_same_v<T, WideInt> ||
                std::is_convertible_v<T, std::string_view>)
    return true;
  else if constexpr (is_optional<T>::value || is_vector<T>::value)
    return streamable<typename T::value_type>();
  else
    return Described<T>;
}

template <class T>
void write_json(JsonWriter& w, const T& v);

struct FieldWriter {
  JsonWriter& w;
  template <class T>
  void operator()(std::string_view key, const T& v) {
    w.key(key);
    write_json(w, v);
  }
};

template <class T>
void write_json(JsonWriter& w, const T& v) {
  static_assert(streamable<T>(), "a reply field of a type the writer does not know");
  if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<T, WideInt>) {
    w.wide_integer(v.value);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    w.unsigned_integer(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.integer(v);
  } else if constexpr (std::is_convertible_v<T, std::string_view>) {
    w.string(std::string_view(v));
  } else if constexpr (is_optional<T>::value) {
    if (v)
      write_json(w, *v);
    else
      w.null();
  } else if constexpr (is_vector<T>::value) {
    w.begin_array();
    // A long list grows its buffer once, by its first element's size times its length, instead
    // of doubling: every doubling of a year's reply copies it and touches fresh pages again.
    bool sized = v.size() < 64;
    for (const auto& e : v) {
      const size_t before = w.size();
      write_json(w, e);
      if (!sized) {
        sized = true;
        w.reserve_more((w.size() - before + 1) * (v.size() - 1) / 8 * 9);
      }
    }
    w.end_array();
  } else {
    w.begin_object();
    FieldWriter out{w};
    describe(out, v);
    w.end_object();
  }
}

// The compact JSON text of a value the writer knows.
template <class T>
std::string json_text(const T& v) {
  JsonWriter w;
  write_json(w, v);
  return w.take();
}

// The same value as a tree, for callers that take a tree (events, composed replies).
template <class T>
ojson tree_of(const T& v);

struct TreeBuilder {
  ojson& j;
  template <class T>
  void operator()(std::string_view key, const T& v) {
    j[std::string(key)] = tree_of(v);
  }
};

template <class T>
ojson tree_of(const T& v) {
  if constexpr (std::is_same_v<T, WideInt>) {
    // A tree holds 64 bits exactly; a sum past them is the nearest number the page could show.
    if (v.value >= INT64_MIN && v.value <= INT64_MAX) return ojson(static_cast<int64_t>(v.value));
    return ojson(static_cast<double>(v.value));
  } else if constexpr (is_optional<T>::value) {
    return v ? tree_of(*v) : ojson(nullptr);
  } else if constexpr (is_vector<T>::value) {
    ojson a = ojson::array();
    for (const auto& e : v) a.push_back(tree_of(e));
    return a;
  } else if constexpr (Described<T>) {
    ojson j = ojson::object();
    TreeBuilder out{j};
    describe(out, v);
    return j;
  } else {
    return ojson(v);
  }
}

// Lets the JSON library convert any record (ojson(record)); commands and billing bring it into
// their namespaces, where the library's lookup finds it.
template <Described T>
void to_json(ojson& j, const T& v) {
  j = tree_of(v);
}

}  // namespace tallyhub::db
