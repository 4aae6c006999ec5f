#pragma once
// A value or the Persian sentence that explains why there is none.
// Every fallible operation of the core returns one; nothing throws across module seams.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tallyhub {

// The failure side: the sentence the page will show.
struct Err {
  std::string message;
  explicit Err(std::string m) : message(std::move(m)) {}
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}    // NOLINT(implicit)
  Result(Err e) : data_(std::in_place_index<1>, std::move(e.message)) {}  // NOLINT(implicit)

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const& { return std::get<1>(data_); }
  std::string&& error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, std::string> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err e) : error_(std::move(e.message)) {}  // NOLINT(implicit)

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const& { return *error_; }
  std::string&& error() && { return std::move(*error_); }

 private:
  std::optional<std::string> error_;
};

inline Result<void> ok() { return {}; }

}  // namespace tallyhub

#define TH_CONCAT_INNER(a, b) a##b
#define TH_CONCAT(a, b) TH_CONCAT_INNER(a, b)

// TH_TRY(auto x, expr): binds the value of a Result or returns its error from the enclosing function.
#define TH_TRY(decl, expr) TH_TRY_IMPL(decl, expr, TH_CONCAT(th_result_, __LINE__))
#define TH_TRY_IMPL(decl, expr, tmp)                             \
  auto tmp = (expr);                                             \
  if (!tmp.ok()) return ::tallyhub::Err{std::move(tmp).error()}; \
  decl = std::move(tmp).value()

// TH_CHECK(expr): returns the error of a Result from the enclosing function.
#define TH_CHECK(expr)                                                           \
  do {                                                                           \
    auto th_checked = (expr);                                                    \
    if (!th_checked.ok()) return ::tallyhub::Err{std::move(th_checked).error()}; \
  } while (false)
