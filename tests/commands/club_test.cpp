/*
 * Exercises storing and reading the club name through a router over a temporary database, with a
 * host that records window titles. A name that is set gets trimmed, stored and then shown as the
 * title of the main window; a read returns the stored text and falls back to the default name just
 * for a blank or missing value. Failures on either path come back as errors, and a failed store
 * leaves the title untouched.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <utility>
#include <vector>

#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

class RecordingHost final : public commands::Host {
 public:
  void set_window_title(std::string_view label, std::string_view title) override { titles.emplace_back(label, title); }
  Result<void> open_with_default_handler(const std::string&) override { return ok(); }
  std::vector<std::pair<std::string, std::string>> titles;
};

class ClubTest : public ::testing::Test {
 protected:
  ClubTest() : router_(host_) { router_.set_database(dir_.database()); }

  // Turns the router's callback into a blocking call. The callback holds the local promise by
  // reference, so the wait for the reply must end before this function returns.
  commands::Response call(const std::string& name, const json& args = json::object()) {
    std::promise<commands::Response> p;
    router_.invoke_handler({name, args.dump(), [&](commands::Response r) { p.set_value(std::move(r)); }});
    return p.get_future().get();
  }
  // Writes straight to the table, past the trimming of set_club_name, so that a read can meet
  // blanks the command would not store.
  void store(const std::string& value) {
    auto conn = dir_.connect();
    auto st = conn.prepare("UPDATE club_settings SET value = ?1 WHERE key = 'club_name'");
    ASSERT_TRUE(st->bind(1, value).run().ok());
  }

  // The order of these members matters: router_ is built after the host it uses and destroyed
  // before it.
  TempDataDir dir_;
  RecordingHost host_;
  commands::Router router_;
};

TEST_F(ClubTest, SetNameTrimsUnicodeWhiteSpaceStoresAndRetitlesMain) {
  struct Case {
    std::string sent, stored;
  };
  const std::vector<Case> cases = {
      {"  Arena  ", "Arena"}, {"\u3000\u00a0\tگیم نت آرنا\n\u2003", "گیم نت آرنا"},
      {"  ", "تالی هاب"},     {"", "تالی هاب"},
      {"a  b", "a  b"},
  };
  for (const Case& c : cases) {
    host_.titles.clear();
    auto r = call("set_club_name", {{"name", c.sent}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(json::parse(r.text), json(c.stored));
    EXPECT_EQ(json::parse(call("get_club_data").text), (json{{"clubName", c.stored}}));
    ASSERT_EQ(host_.titles.size(), 1u);
    EXPECT_EQ(host_.titles[0], (std::pair<std::string, std::string>{"main", c.stored}));
  }
}

TEST_F(ClubTest, ReadingKeepsStoredBlanksAndDefaultsOnlyForBlankOrMissing) {
  store("  Arena ");
  EXPECT_EQ(call("get_club_data").text, R"({"clubName":"  Arena "})");
  store("");
  EXPECT_EQ(json::parse(call("get_club_data").text), (json{{"clubName", "تالی هاب"}}));
  store(" \u2003 ");
  EXPECT_EQ(json::parse(call("get_club_data").text), (json{{"clubName", "تالی هاب"}}));
  ASSERT_TRUE(dir_.connect().exec("DELETE FROM club_settings WHERE key = 'club_name'").ok());
  EXPECT_EQ(json::parse(call("get_club_data").text), (json{{"clubName", "تالی هاب"}}));
}

TEST_F(ClubTest, StoreFailureIsReportedAndLeavesTheTitleAlone) {
  ASSERT_TRUE(dir_.connect()
                  .exec("CREATE TRIGGER no_rename BEFORE UPDATE ON club_settings "
                        "BEGIN SELECT RAISE(ABORT, 'locked by test'); END")
                  .ok());
  auto r = call("set_club_name", {{"name", "Arena"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "ذخیره نام برنامه ناموفق بود: خطای پایگاه داده (\u2066locked by test\u2069)");
  EXPECT_TRUE(host_.titles.empty());
}

TEST_F(ClubTest, ReadFailureIsReportedNotReplacedByTheDefault) {
  // A blob is present but is not text, so it must not be treated like a missing name.
  ASSERT_TRUE(dir_.connect().exec("UPDATE club_settings SET value = x'00ff' WHERE key = 'club_name'").ok());
  auto r = call("get_club_data");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text,
            "خواندن نام مجموعه ناموفق بود: مقدار ذخیره‌شده متن نیست");
}

TEST(ClubCommands, NameArgumentIsRequiredText) {
  CommandHarness h;
  EXPECT_NE(h.call_error("set_club_name", json::object()).find("name"), std::string::npos);
  EXPECT_EQ(h.call_error("set_club_name", {{"name", 5}}), "نام باید متن باشد");
}

}  // namespace
}  // namespace tallyhub::testing
