#pragma once
// What commands may ask of the desktop around them. The desktop shell implements it;
// the command-line tool and tests use NullHost, which acts on no window and launches nothing.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tallyhub::commands {

// No application on this computer takes the target (no file manager, no browser).
inline constexpr std::string_view kNoDefaultHandler =
    "برنامه‌ای برای باز کردن آن روی این رایانه تنظیم نشده است";
// Any other refusal of the desktop.
inline constexpr std::string_view kDefaultHandlerFailed = "سیستم باز کردن آن را نپذیرفت";

class Host {
 public:
  virtual ~Host() = default;
  // Sets the title of the window with this label; a missing window or a refusal is ignored.
  virtual void set_window_title(std::string_view label, std::string_view title) = 0;
  // Hands one target (a folder or a web address) to the system's default handler as a single
  // argument, without waiting. The desktop's own texts are English: a refusal answers
  // kNoDefaultHandler or kDefaultHandlerFailed.
  virtual Result<void> open_with_default_handler(const std::string& target) = 0;
};

class NullHost final : public Host {
 public:
  void set_window_title(std::string_view, std::string_view) override {}
  Result<void> open_with_default_handler(const std::string&) override { return ok(); }
};

}  // namespace tallyhub::commands
