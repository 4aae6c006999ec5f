#include "shell/paths.hpp"

#include <cstdlib>
#include <string>

namespace tallyhub::shell {

namespace fs = std::filesystem;

const char* process_environment(const char* name) { return std::getenv(name); }

Result<fs::path> user_data_dir(const Environment& env) {
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
  const char* xdg = env("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
  const char* home = env("HOME");
  if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "share";
  return Err{"مسیر داده‌های برنامه در دسترس نیست: " +
             std::string("neither XDG_DATA_HOME nor HOME names an absolute folder")};
}

}  // namespace tallyhub::shell
