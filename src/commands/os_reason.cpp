/*
 * Turns errno values into Persian sentences through one switch; the error_code overload enters the
 * same switch once the category shows that its value is an errno.
 */
#include "commands/os_reason.hpp"

#include <cerrno>

namespace tallyhub::commands {

std::string os_reason(int error_number) {
  switch (error_number) {
    case ENOENT:
      return "فایل یا پوشه وجود ندارد";
    case ENOTDIR:
      return "بخشی از مسیر پوشه نیست";
    case EISDIR:
      return "مسیر یک پوشه است، نه فایل";
    case EACCES:
    case EPERM:
      return "اجازه دسترسی داده نشده است";
    case ENOSPC:
    case EDQUOT:
      return "فضای دیسک پر است";
    case EROFS:
      return "دیسک فقط‌خواندنی است";
    case EEXIST:
      return "فایل یا پوشه‌ای با همین نام وجود دارد";
    case EIO:
      return "خطای خواندن یا نوشتن دیسک";
    case ENAMETOOLONG:
      return "مسیر بیش از حد بلند است";
    case EBUSY:
    case ETXTBSY:
      return "فایل در حال استفاده است";
    case EMFILE:
    case ENFILE:
      return "شمار فایل‌های باز بیش از حد مجاز است";
    case EXDEV:
      return "جابه‌جایی میان دو دیسک ممکن نیست";
    case ELOOP:
      return "مسیر پیوندهای تودرتوی بسیار دارد";
    // Zero lands here too, as it has no case of its own, so ask for a reason only after a failure.
    default:
      return "خطای سیستم (کد " + std::to_string(error_number) + ")";
  }
}

std::string os_reason(const std::error_code& ec) {
  // A value has meaning only within its category: 2 is ENOENT as an errno but may be something
  // else elsewhere, so other categories must not reach the switch.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) return os_reason(ec.value());
  return "خطای سیستم (کد " + std::to_string(ec.value()) + ")";
}

}  // namespace tallyhub::commands
