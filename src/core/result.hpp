#pragma once
// A value or the Persian sentence that explains why there is none.
// Every fallible operation of the core returns one; nothing throws across module seams.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tallyhub {

// The failure side: the sentence the page will show, and the database's extended result code
// when the failure came from it (0 otherwise), so callers can tell a busy or constraint failure
// apart without reading English text.
struct Err {
  std::string message;
  int code = 0;
  explicit Err(std::string m, int c = 0) : message(std::move(m)), code(c) {}
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(implicit)
  Result(Err e) : data_(std::in_place_index<1>, std::move(e)) {}        // NOLINT(implicit)

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const& { return std::get<1>(data_).message; }
  std::string&& error() && { return std::move(std::get<1>(data_).message); }
  int code() const { return std::get<1>(data_).code; }
  Err failure() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, Err> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err e) : error_(std::move(e)) {}  // NOLINT(implicit)

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const& { return error_->message; }
  std::string&& error() && { return std::move(error_->message); }
  int code() const { return error_->code; }
  Err failure() && { return std::move(*error_); }

 private:
  std::optional<Err> error_;
};

inline Result<void> ok() { return {}; }

}  // namespace tallyhub

#define TH_CONCAT_INNER(a, b) a##b
#define TH_CONCAT(a, b) TH_CONCAT_INNER(a, b)

// TH_TRY(auto x, expr): binds the value of a Result or returns its error from the enclosing function.
#define TH_TRY(decl, expr) TH_TRY_IMPL(decl, expr, TH_CONCAT(th_result_, __LINE__))
#define TH_TRY_IMPL(decl, expr, tmp)              \
  auto tmp = (expr);                              \
  if (!tmp.ok()) return std::move(tmp).failure(); \
  decl = std::move(tmp).value()

// TH_CHECK(expr): returns the error of a Result from the enclosing function.
#define TH_CHECK(expr)                                            \
  do {                                                            \
    auto th_checked = (expr);                                     \
    if (!th_checked.ok()) return std::move(th_checked).failure(); \
  } while (false)
