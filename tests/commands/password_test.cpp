/*
 * Drives the settings password commands through a CommandHarness and checks both their replies and
 * the row they keep in club_settings. The case table starts from no row, a blank one, a password
 * set by command or an older digest, runs one command on a fresh harness and then asks for the
 * status. The later tests follow several calls in a row: changing, replacing an older digest,
 * failing writes and answers from another thread. The helpers reach the stored row by SQL, past
 * the commands, so they depend on the table, its key and the digest layout.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

using commands::json;

// The older stored form, computed here from its definition: SHA-256 over the 31-byte tag, the
// passcode's length as 8 big-endian bytes and the passcode, in lower-case hex.
std::string legacy_digest(const std::string& passcode) {
  // The explicit count takes the 30 visible characters; the NUL pushed next is the 31st byte of
  // the tag and is part of what gets hashed.
  std::string input("ZEBU_MOLD_CONFIQ_PINLOCKHSH_V7", 30);
  input.push_back('\0');
  // Highest byte first: for "123456" the size is 6, so seven zero bytes are followed by 0x06 and
  // the whole input is 31 + 8 + 6 = 45 bytes.
  for (int i = 7; i >= 0; --i) input.push_back(static_cast<char>((passcode.size() >> (8 * i)) & 0xff));
  input += passcode;
  // Guards the hand-counted tag length; a wrong count would otherwise show up only as digests that
  // never match.
  EXPECT_EQ(input.size(), 31u + 8u + passcode.size());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(input.data(), input.size(), digest, &n, EVP_sha256(), nullptr);
  std::string hex;
  // Two hex digits and the terminating NUL. The zero padding matters: byte 0x0a must give "0a", so
  // that the 32 bytes of SHA-256 always make 64 characters.
  char buf[3];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", digest[i]);
    hex += buf;
  }
  return hex;
}

// Reads the row over its own connection. A failed step and a missing row both come back as
// nullopt, so callers that dereference the result must know a row is there.
std::optional<std::string> stored_value(CommandHarness& h) {
  auto conn = h.connect();
  auto st = conn.prepare("SELECT value FROM club_settings WHERE key = 'settings_password_hash'");
  auto row = st->step();
  if (!row.ok() || !*row) return std::nullopt;
  return st->text(0);
}

// A plain INSERT, meant for a fresh harness with no password row yet. ASSERT_TRUE leaves only this
// helper when it fails; the calling test is marked failed but runs on.
void store_raw(CommandHarness& h, const std::string& value) {
  auto conn = h.connect();
  auto st = conn.prepare("INSERT INTO club_settings(key, value) VALUES ('settings_password_hash', ?1)");
  ASSERT_TRUE(st->bind(1, value).run().ok());
}

// The two refusals the table expects, compared in full: the current password is wrong, and the
// passcode must be exactly 6 digits.
const std::string kWrongCurrent = "رمز عبور فعلی نادرست است";
const std::string kBadFormat = "کد عبور باید دقیقاً 6 رقم عددی باشد";

// What the row holds before the command runs: no row, three spaces, "123456" set through the
// command, its older digest, or that digest in upper case.
enum class Start { None, Blank, Set, Legacy, LegacyUpper };

struct Case {
  const char* what;
  Start start;
  const char* command;
  json args;
  // A successful set or remove replies with JSON null, which is a value here; only an empty
  // optional means that the command must be refused.
  std::optional<json> reply;  // nothing: refused with `error`
  std::string error;
  // Checked through the status command after refusals as well, so a refused change or removal must
  // still report the password as present.
  bool has_password_after;
};

// Each row runs alone, so rows can be added or reordered freely. "wrong current wins over bad new"
// fixes the order of checks: the current password is tested before the format of the new one.
TEST(PasswordCommands, BehaviourTable) {
  const json null = nullptr;
  // The Persian digit rows separate characters from bytes: "۱۲۳" is three characters but six bytes
  // in UTF-8, so a check of the byte length alone would let it through. Blanks are dropped at the
  // ends only, hence " 123456 " verifies and "123 456" does not.
  const std::vector<Case> cases = {
      {"status with none", Start::None, "get_settings_password_status", json::object(), json{{"hasPassword", false}},
       "", false},
      {"verify with none, empty text", Start::None, "verify_settings_password", {{"password", ""}}, true, "", false},
      {"verify with none, any text", Start::None, "verify_settings_password", {{"password", "x"}}, true, "", false},
      {"set with none, current null",
       Start::None,
       "set_settings_password",
       {{"currentPassword", null}, {"newPassword", "123456"}},
       null,
       "",
       true},
      {"set with none, blanks around",
       Start::None,
       "set_settings_password",
       {{"newPassword", " 123456\t"}},
       null,
       "",
       true},
      {"remove with none", Start::None, "set_settings_password", json::object(), null, "", false},
      {"status with one", Start::Set, "get_settings_password_status", json::object(), json{{"hasPassword", true}}, "",
       true},
      {"change, current null",
       Start::Set,
       "set_settings_password",
       {{"currentPassword", null}, {"newPassword", "654321"}},
       std::nullopt,
       kWrongCurrent,
       true},
      {"change, current empty",
       Start::Set,
       "set_settings_password",
       {{"currentPassword", ""}, {"newPassword", "654321"}},
       std::nullopt,
       kWrongCurrent,
       true},
      {"remove, current blank",
       Start::Set,
       "set_settings_password",
       {{"currentPassword", "   "}},
       std::nullopt,
       kWrongCurrent,
       true},
      {"remove, current absent", Start::Set, "set_settings_password", json::object(), std::nullopt, kWrongCurrent,
       true},
      {"wrong current wins over bad new",
       Start::Set,
       "set_settings_password",
       {{"currentPassword", "000000"}, {"newPassword", "12"}},
       std::nullopt,
       kWrongCurrent,
       true},
      {"remove with right current",
       Start::Set,
       "set_settings_password",
       {{"currentPassword", "123456"}, {"newPassword", null}},
       null,
       "",
       false},
      {"five digits",
       Start::Set,
       "set_settings_password",
       {{"currentPassword", "123456"}, {"newPassword", "12345"}},
       std::nullopt,
       kBadFormat,
       true},
      {"seven digits",
       Start::Set,
       "set_settings_password",
       {{"currentPassword", "123456"}, {"newPassword", "1234567"}},
       std::nullopt,
       kBadFormat,
       true},
      {"a letter",
       Start::Set,
       "set_settings_password",
       {{"currentPassword", "123456"}, {"newPassword", "12a456"}},
       std::nullopt,
       kBadFormat,
       true},
      {"six Persian digits",
       Start::Set,
       "set_settings_password",
       {{"currentPassword", "123456"}, {"newPassword", "۱۲۳۴۵۶"}},
       std::nullopt,
       kBadFormat,
       true},
      {"three Persian digits",
       Start::Set,
       "set_settings_password",
       {{"currentPassword", "123456"}, {"newPassword", "۱۲۳"}},
       std::nullopt,
       kBadFormat,
       true},
      {"verify right with blanks", Start::Set, "verify_settings_password", {{"password", " 123456 "}}, true, "", true},
      {"verify blank in the middle",
       Start::Set,
       "verify_settings_password",
       {{"password", "123 456"}},
       false,
       "",
       true},
      {"verify wrong", Start::Set, "verify_settings_password", {{"password", "654321"}}, false, "", true},
      {"blank stored: status", Start::Blank, "get_settings_password_status", json::object(),
       json{{"hasPassword", false}}, "", false},
      {"blank stored: verify", Start::Blank, "verify_settings_password", {{"password", "999999"}}, true, "", false},
      {"blank stored: set needs no current",
       Start::Blank,
       "set_settings_password",
       {{"newPassword", "111111"}},
       null,
       "",
       true},
      {"older digest verifies", Start::Legacy, "verify_settings_password", {{"password", "123456"}}, true, "", true},
      {"older digest, wrong code",
       Start::Legacy,
       "verify_settings_password",
       {{"password", "123457"}},
       false,
       "",
       true},
      {"older digest as current",
       Start::Legacy,
       "set_settings_password",
       {{"currentPassword", "123456"}, {"newPassword", "222222"}},
       null,
       "",
       true},
      {"upper-case digest never verifies",
       Start::LegacyUpper,
       "verify_settings_password",
       {{"password", "123456"}},
       false,
       "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new harness per case, so no password carries over from the case before.
    CommandHarness h;
    switch (c.start) {
      case Start::None:
        break;
      case Start::Blank:
        store_raw(h, "   ");
        break;
      case Start::Set:
        // Goes through the command rather than store_raw, so the row has the form the command
        // itself writes.
        h.call("set_settings_password", {{"newPassword", "123456"}});
        break;
      case Start::Legacy:
        store_raw(h, legacy_digest("123456"));
        break;
      case Start::LegacyUpper: {
        std::string upper = legacy_digest("123456");
        // Only a to f change. The cast to unsigned char is there because toupper is undefined for
        // negative char values.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        store_raw(h, upper);
        break;
      }
    }
    // Taken after the setup, so the comparison below sees only what the command under test did.
    const auto before = stored_value(h);
    auto r = h.raw(c.command, c.args.dump());
    if (c.reply) {
      ASSERT_TRUE(r.ok) << r.text;
      EXPECT_EQ(json::parse(r.text), *c.reply);
    } else {
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.text, c.error);
      EXPECT_EQ(stored_value(h), before) << "a refusal changes nothing";
    }
    EXPECT_EQ(h.call("get_settings_password_status"), (json{{"hasPassword", c.has_password_after}}));
  }
}

// Two harnesses get the same passcode, one of them with blanks around it, so a difference between
// the stored values can't come from the digits.
TEST(PasswordCommands, StoresASaltedSlowHashThatVerifiesOnlyTheTrimmedDigits) {
  CommandHarness a, b;
  a.call("set_settings_password", {{"newPassword", " 123456 "}});
  b.call("set_settings_password", {{"newPassword", "123456"}});
  const std::string stored_a = *stored_value(a);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(stored_a.rfind("$argon2id$", 0), 0u) << stored_a;
  EXPECT_EQ(stored_a.find("123456"), std::string::npos);
  EXPECT_NE(stored_a, *stored_value(b)) << "each hash has its own salt";
  EXPECT_EQ(a.call("verify_settings_password", {{"password", "123456"}}), json(true));
  EXPECT_EQ(a.call("verify_settings_password", {{"password", " 123456 "}}), json(true));
  // The change needs the right current password; afterwards the old code must fail and the new one
  // pass, which shows that the row was replaced.
  a.call("set_settings_password", {{"currentPassword", "123456"}, {"newPassword", "654321"}});
  EXPECT_EQ(a.call("verify_settings_password", {{"password", "123456"}}), json(false));
  EXPECT_EQ(a.call("verify_settings_password", {{"password", "654321"}}), json(true));
}

TEST(PasswordCommands, OlderDigestIsReplacedByTheNewFormOnlyAfterARightEntry) {
  CommandHarness h;
  const std::string legacy = legacy_digest("123456");
  store_raw(h, legacy);
  EXPECT_EQ(h.call("verify_settings_password", {{"password", "000000"}}), json(false));
  // A wrong entry must leave the older digest byte for byte as it was.
  EXPECT_EQ(stored_value(h), legacy);
  EXPECT_EQ(h.call("verify_settings_password", {{"password", "123456"}}), json(true));
  const std::string upgraded = *stored_value(h);
  EXPECT_EQ(upgraded.rfind("$argon2id$", 0), 0u) << upgraded;
  // These two calls run against the replaced row, so they show that the new hash was made from the
  // same passcode.
  EXPECT_EQ(h.call("verify_settings_password", {{"password", "123456"}}), json(true));
  EXPECT_EQ(h.call("verify_settings_password", {{"password", "000000"}}), json(false));
}

TEST(PasswordCommands, WriteFailuresAreReportedAndKeepThePreviousRow) {
  CommandHarness h;
  h.call("set_settings_password", {{"newPassword", "123456"}});
  const auto before = stored_value(h);
  // The triggers make any UPDATE or DELETE on the table fail with the text "no", while reads still
  // work. The current password is therefore accepted and the failure comes from the write.
  ASSERT_TRUE(
      h.connect()
          .exec("CREATE TRIGGER keep_update BEFORE UPDATE ON club_settings BEGIN SELECT RAISE(ABORT, 'no'); END;"
                "CREATE TRIGGER keep_delete BEFORE DELETE ON club_settings BEGIN SELECT RAISE(ABORT, 'no'); END;")
          .ok());
  // The database's own text stands between U+2066 and U+2069, the marks that isolate left-to-right
  // text inside a right-to-left sentence; both belong to the expected message.
  EXPECT_EQ(h.call_error("set_settings_password", {{"currentPassword", "123456"}, {"newPassword", "654321"}}),
            "ذخیره رمز عبور ناموفق بود: خطای پایگاه داده (\u2066no\u2069)");
  // Without newPassword the same command removes the password, so this one runs into the delete
  // trigger and has its own message.
  EXPECT_EQ(h.call_error("set_settings_password", {{"currentPassword", "123456"}}),
            "حذف رمز عبور ناموفق بود: خطای پایگاه داده (\u2066no\u2069)");
  EXPECT_EQ(stored_value(h), before);
}

TEST(PasswordCommands, PasswordArgumentIsRequired) {
  CommandHarness h;
  // Looks only for the argument's name, leaving the rest of the wording free.
  EXPECT_NE(h.call_error("verify_settings_password").find("password"), std::string::npos);
}

// The hash takes a third of a second on purpose; the window's thread hands the call over and
// goes on painting. Set, check and change keep their order on the one thread they share.
TEST(PasswordCommands, HashingCommandsAreAnsweredOffTheCallersThread) {
  CommandHarness h;
  struct Step {
    const char* command;
    const char* args;
    const char* reply;
  };
  // The replies depend on the order: "123456" verifies before the change and fails after it, so
  // calls run out of turn would give a different answer.
  const Step steps[] = {
      {"set_settings_password", R"({"newPassword":"123456"})", "null"},
      {"verify_settings_password", R"({"password":"123456"})", "true"},
      {"set_settings_password", R"({"currentPassword":"123456","newPassword":"654321"})", "null"},
      {"verify_settings_password", R"({"password":"123456"})", "false"},
      {"verify_settings_password", R"({"password":"654321"})", "true"},
  };
  std::vector<std::future<std::pair<std::thread::id, commands::Response>>> answers;
  for (const Step& step : steps) {
    // A promise can't be copied, so the callback holds it through a shared_ptr, which also keeps
    // it alive until the answer arrives, after this loop iteration has ended.
    auto answer = std::make_shared<std::promise<std::pair<std::thread::id, commands::Response>>>();
    answers.push_back(answer->get_future());
    // All five calls are handed over before any answer is waited for, so they can queue up behind
    // each other.
    ASSERT_TRUE(h.router().invoke_handler({step.command, step.args, [answer](commands::Response r) {
                                             answer->set_value({std::this_thread::get_id(), std::move(r)});
                                           }}));
  }
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(steps[i].command);
    // Blocks until this step's callback has run; the futures stand in the order of the steps.
    auto [thread, response] = answers[i].get();
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_TRUE(response.ok) << response.text;
    EXPECT_EQ(response.text, steps[i].reply);
  }
  EXPECT_EQ(h.call("get_settings_password_status"), (json{{"hasPassword", true}}));
}

}  // namespace
}  // namespace tallyhub::testing
