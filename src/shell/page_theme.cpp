#include "shell/page_theme.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tallyhub::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLight = "light";
constexpr std::string_view kDark = "dark";

}  // namespace

StoredPageTheme read_page_theme(const fs::path& file) {
  StoredPageTheme stored{std::string(kDark), false};
  // O_NOFOLLOW refuses a link in the file's place; O_NONBLOCK opens a FIFO without waiting for
  // a writer (and keeps a device from blocking the open), and fstat then tells it apart.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Nothing there is the first start; anything else there is not a file we can read.
    stored.odd = errno != ENOENT;
    return stored;
  }
  struct stat st {};
  std::array<char, kPageThemeMaxBytes + 1> buffer{};
  size_t length = 0;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kPageThemeMaxBytes)) {
    stored.odd = true;
  } else {
    // One more byte than allowed tells a file that grew since the fstat.
    while (length < buffer.size()) {
      const ssize_t n = ::read(fd, buffer.data() + length, buffer.size() - length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        stored.odd = n < 0;
        break;
      }
      length += static_cast<size_t>(n);
    }
    if (length > kPageThemeMaxBytes) stored.odd = true;
  }
  ::close(fd);
  if (stored.odd) return stored;
  std::string_view text(buffer.data(), length);
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text == kLight) stored.theme = kLight;
  return stored;
}

Result<void> write_page_theme(const fs::path& file, std::string_view theme) {
  const std::string text = std::string(theme == kLight ? kLight : kDark) + "\n";
  std::string temporary = (file.parent_path() / ("." + file.filename().string() + "-XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return Err{std::strerror(errno)};
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  written = ::fchmod(fd, 0644) == 0 && written;
  written = ::fsync(fd) == 0 && written;
  written = ::close(fd) == 0 && written;
  // rename replaces whatever has the name (a link included) and never writes through it.
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return Err{std::strerror(error)};
  }
  return ok();
}

}  // namespace tallyhub::shell
