#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

// The token a page compares before reloading a list: it must move with every commit, whoever
// made it, and never come back to a value it had for another state of the data.
TEST(DataVersionTest, MovesWithEveryCommitFromAnyConnectionAndWithAReplacedFile) {
  CommandHarness h;
  std::set<std::string> seen;
  const auto version = [&] { return h.call("get_data_version").get<std::string>(); };

  const std::string first = version();
  EXPECT_EQ(version(), first) << "no commit, no change";
  seen.insert(first);

  // A command of this program.
  h.call("save_customer", {{"input",
                            {{"id", nullptr},
                             {"code", 0},
                             {"firstName", "سارا"},
                             {"lastName", ""},
                             {"phone", ""},
                             {"birthYear", nullptr},
                             {"birthMonth", nullptr},
                             {"birthDay", nullptr},
                             {"note", ""},
                             {"address", ""}}}});
  const std::string saved = version();
  EXPECT_TRUE(seen.insert(saved).second) << saved;

  // Another process's connection (the command-line tool).
  {
    auto conn = h.connect();
    ASSERT_TRUE(conn.exec("UPDATE customers SET note = 'x'").ok());
  }
  const std::string beside = version();
  EXPECT_TRUE(seen.insert(beside).second) << beside;
  EXPECT_EQ(version(), beside);

  // A read changes nothing.
  h.call("list_customers");
  EXPECT_EQ(version(), beside);

  // A restore puts another file under the name: its counter starts again, the token does not.
  const std::filesystem::path file = h.database().db_path;
  const std::filesystem::path copy = file.string() + ".new";
  {
    auto conn = h.connect();
    ASSERT_TRUE(conn.exec("VACUUM INTO '" + copy.string() + "'").ok());
  }
  std::filesystem::rename(copy, file);
  std::filesystem::remove(file.string() + "-wal");
  std::filesystem::remove(file.string() + "-shm");
  const std::string replaced = version();
  EXPECT_TRUE(seen.insert(replaced).second) << replaced;
  EXPECT_EQ(version(), replaced);
}

}  // namespace
}  // namespace tallyhub::testing
