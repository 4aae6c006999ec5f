#pragma once
// What commands may ask of the desktop around them. The desktop shell implements it;
// the command-line tool and tests use NullHost, which acts on no window and launches nothing.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tallyhub::commands {

class Host {
 public:
  virtual ~Host() = default;
  // Sets the title of the window with this label; a missing window or a refusal is ignored.
  virtual void set_window_title(std::string_view label, std::string_view title) = 0;
  // Hands one target (a folder or a web address) to the system's default handler as a single
  // argument, without waiting; the error is the system's own text.
  virtual Result<void> open_with_default_handler(const std::string& target) = 0;
};

class NullHost final : public Host {
 public:
  void set_window_title(std::string_view, std::string_view) override {}
  Result<void> open_with_default_handler(const std::string&) override { return ok(); }
};

}  // namespace tallyhub::commands
