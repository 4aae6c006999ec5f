#pragma once
// The theme the main page last reported, kept in the data folder so the next start paints its
// windows in it before any page has loaded. The file is the shell's own, but the folder is the
// user's: whatever is found there is read without following a link or waiting on it, and is
// replaced, never written through.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tallyhub::shell {

inline constexpr std::string_view kPageThemeFile = "page-theme";
// "light\n" is all the file ever holds; anything longer is not ours.
inline constexpr size_t kPageThemeMaxBytes = 64;

struct StoredPageTheme {
  std::string theme;  // "light" or "dark"
  // Something is in the file's place that is not a small regular file of ours (a link, a
  // FIFO, a folder, a device, a large file): it is ignored and should be replaced.
  bool odd = false;
};

// Dark unless a regular file of at most kPageThemeMaxBytes holds "light" (with or without its
// line end). Never blocks: a FIFO or a device in the file's place is not opened for reading.
StoredPageTheme read_page_theme(const std::filesystem::path& file);

// Writes "light" or "dark" (anything but "light" is dark) into a new file beside `file` and
// renames it into place, so a link in the file's place is replaced, not followed.
Result<void> write_page_theme(const std::filesystem::path& file, std::string_view theme);

}  // namespace tallyhub::shell
