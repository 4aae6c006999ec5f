// The theme file the shell keeps in the user's data folder: whatever is in its place is read
// without blocking or following a link, and replaced rather than written through.
#include "shell/page_theme.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

using namespace tallyhub::shell;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text. A link is followed here, so a test that cares
// about the link has to look at the entry itself as well.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the text has left its buffer before
// the next read. Earlier content is truncated.
void write_all(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class PageTheme : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run side by side out of each other's
    // folder. It is still cleared first, as a killed run may have left one under a reused id.
    dir_ = fs::temp_directory_path() / ("tallyhub-page-theme-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / kPageThemeFile;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Sorted because directory iteration has no set order and the tests compare the whole list.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_, file_;
};

TEST_F(PageTheme, ReadsOnlyASmallRegularFileOfOurs) {
  struct Case {
    const char* name;
    std::string content;
    std::string theme;
    bool odd;
  } cases[] = {
      {"light with its line end", "light\n", "light", false},
      {"light without it", "light", "light", false},
      {"dark", "dark\n", "dark", false},
      {"empty", "", "dark", false},
      {"another word", "Light\n", "dark", false},
      {"light with more after it", "light\nlight\n", "dark", false},
      {"at the size bound", "light" + std::string(kPageThemeMaxBytes - 5, ' '), "dark", false},
      {"beyond the size bound", "light\n" + std::string(1 << 20, 'x'), "dark", true},
  };
  // A wrong word gives dark but is not odd; of these files only the oversized one is. The bound
  // itself still counts as small: 5 letters and kPageThemeMaxBytes - 5 spaces make exactly
  // kPageThemeMaxBytes.
  for (const auto& c : cases) {
    write_all(file_, c.content);
    const StoredPageTheme got = read_page_theme(file_);
    EXPECT_EQ(got.theme, c.theme) << c.name;
    EXPECT_EQ(got.odd, c.odd) << c.name;
  }
  fs::remove(file_);
  EXPECT_EQ(read_page_theme(file_).theme, "dark");
  EXPECT_FALSE(read_page_theme(file_).odd) << "nothing there is the first start";
}

TEST_F(PageTheme, ALinkIsNeitherFollowedNorWrittenThrough) {
  const fs::path precious = dir_ / "tallyhub.db";
  write_all(precious, "light\n");  // what the link would read as ours, were it followed
  fs::create_symlink(precious, file_);
  const StoredPageTheme got = read_page_theme(file_);
  EXPECT_EQ(got.theme, "dark");
  EXPECT_TRUE(got.odd);

  ASSERT_TRUE(write_page_theme(file_, "light"));
  EXPECT_EQ(read_all(precious), "light\n");
  // symlink_status looks at the entry itself; status would follow a link and report its target.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file_)));
  EXPECT_EQ(read_all(file_), "light\n");
  EXPECT_EQ(read_page_theme(file_).theme, "light");
  EXPECT_EQ(entries(), (std::vector<std::string>{"page-theme", "tallyhub.db"}));  // no temporary left
}

TEST_F(PageTheme, AFifoOrAFolderInItsPlaceDoesNotBlockAndIsReplaced) {
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  // A FIFO opened for reading waits for a writer: were it opened so, this would never return.
  const StoredPageTheme got = read_page_theme(file_);
  EXPECT_EQ(got.theme, "dark");
  EXPECT_TRUE(got.odd);
  // Writing must also get past the FIFO: the entry is replaced by a regular file, since opening it
  // for writing could wait for a reader.
  ASSERT_TRUE(write_page_theme(file_, "dark"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
  EXPECT_EQ(read_all(file_), "dark\n");

  fs::remove(file_);
  fs::create_directory(file_);
  EXPECT_TRUE(read_page_theme(file_).odd);
  EXPECT_FALSE(write_page_theme(file_, "light"));  // a folder is not replaced by a file
  // The failed write has to clean up after itself: the folder is the only entry left, with no
  // temporary beside it.
  EXPECT_EQ(entries(), std::vector<std::string>{"page-theme"});
}

TEST_F(PageTheme, WritesOnlyTheTwoThemes) {
  ASSERT_TRUE(write_page_theme(file_, "light"));
  EXPECT_EQ(read_all(file_), "light\n");
  // An unknown theme is not an error: the write succeeds and stores dark.
  ASSERT_TRUE(write_page_theme(file_, "<script>"));
  EXPECT_EQ(read_all(file_), "dark\n");
  // The file must end up with mode 0644: the owner writes, everyone reads.
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace
