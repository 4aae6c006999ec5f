// The reply encoding and the event script every platform's shell hands to the page.
#include "shell/page_bridge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyhub::shell {
namespace {

TEST(PageBridge, RepliesCarryTheFailureTheJsonOrTheBytesAsBase64) {
  struct Case {
    commands::Response response;
    PageReply expected;
  };
  const auto bytes = [](std::vector<uint8_t> b) { return commands::Response{true, "", std::move(b)}; };
  const Case cases[] = {
      {{false, "مشتری پیدا نشد", std::nullopt}, {false, "error", "مشتری پیدا نشد"}},
      {{true, R"({"a":1})", std::nullopt}, {true, "json", R"({"a":1})"}},
      {{true, "null", std::nullopt}, {true, "json", "null"}},
      // Each padding length, and an empty picture.
      {bytes({}), {true, "base64", ""}},
      {bytes({'M'}), {true, "base64", "TQ=="}},
      {bytes({'M', 'a'}), {true, "base64", "TWE="}},
      {bytes({'M', 'a', 'n'}), {true, "base64", "TWFu"}},
      {bytes({0x00, 0xff, 0xfe, 0x80}), {true, "base64", "AP/+gA=="}},
  };
  for (const Case& c : cases) {
    const PageReply r = encode_page_reply(c.response);
    EXPECT_EQ(r.ok, c.expected.ok) << c.expected.text;
    EXPECT_EQ(r.key, c.expected.key) << c.expected.text;
    EXPECT_EQ(r.text, c.expected.text);
  }
}

// Reads a kept reply back part by part, as the page's worker does.
std::string read_back(ReplyStore& store, const std::string& path, size_t parts) {
  std::string text;
  for (size_t k = 0; k < parts; ++k) {
    auto part = store.take(path + "/" + std::to_string(k));
    if (!part) return "part " + std::to_string(k) + " missing";
    text.append(*part->body, part->offset, part->size);
  }
  return text;
}

TEST(PageBridge, AKeptReplyIsServedOnceInOrderedPartsThatJoinToItsText) {
  constexpr size_t kPart = ReplyStore::kPartSize;
  // A part boundary inside a two-byte character must not matter: the parts are bytes.
  std::string big(kPart - 1, 'x');
  big += "\xd8\xb3";
  big += std::string(kPart, 'y');
  for (const std::string& text : {std::string("null"), std::string(kPart, 'z'), big}) {
    ReplyStore store;
    const AddressReply r = encode_page_reply_by_address(commands::Response{true, text, std::nullopt}, store, "o:/");
    const std::string path = r.reply.text.substr(3);
    EXPECT_TRUE(r.reply.ok);
    EXPECT_EQ(r.reply.key, "url");
    EXPECT_TRUE(path.starts_with(ReplyStore::kPathPrefix));
    EXPECT_EQ(path.size(), ReplyStore::kPathPrefix.size() + 32);
    EXPECT_EQ(r.parts, (text.size() + kPart - 1) / kPart);
    EXPECT_EQ(read_back(store, path, r.parts), text);
    // Each part is served once: the reply is gone with its last part.
    EXPECT_FALSE(store.take(path + "/0"));
    EXPECT_FALSE(store.take(path + "/" + std::to_string(r.parts)));
  }
}

TEST(PageBridge, AKeptReplyRefusesPartsOutOfOrderUnknownPathsAndFailures) {
  ReplyStore store;
  const AddressReply r = encode_page_reply_by_address(
      commands::Response{true, std::string(ReplyStore::kPartSize + 1, 'a'), std::nullopt}, store, "");
  ASSERT_EQ(r.parts, 2u);
  const std::string& path = r.reply.text;
  for (const std::string& wrong : {path + "/1", path + "/", path + "/x", path + "/-0", path, path + "0/0"})
    EXPECT_FALSE(store.take(wrong)) << wrong;
  EXPECT_EQ(read_back(store, path, 2).size(), ReplyStore::kPartSize + 1);

  // A failure is answered in the message, as always, and nothing is kept.
  const AddressReply failed =
      encode_page_reply_by_address(commands::Response{false, "مشتری پیدا نشد", std::nullopt}, store, "");
  EXPECT_FALSE(failed.reply.ok);
  EXPECT_EQ(failed.reply.key, "error");
  EXPECT_EQ(failed.reply.text, "مشتری پیدا نشد");
  EXPECT_EQ(failed.parts, 0u);
}

TEST(PageBridge, AMessageReplyGoesByAddressWhenAskedOrWhenItsJsonIsLarge) {
  const std::string large(kLargestMessageReply + 1, ' ');
  const std::string limit(kLargestMessageReply, ' ');
  struct Case {
    commands::Response response;
    bool by_address;
    std::string key;
  };
  const Case cases[] = {
      {{true, R"({"a":1})", std::nullopt}, false, "json"},
      {{true, limit, std::nullopt}, false, "json"},
      {{true, large, std::nullopt}, false, "url"},
      {{true, R"({"a":1})", std::nullopt}, true, "url"},
      // Failures and bytes keep their own keys whatever their size.
      {{false, large, std::nullopt}, false, "error"},
      {{false, "x", std::nullopt}, true, "error"},
      {{true, "", std::vector<uint8_t>(kLargestMessageReply + 1)}, false, "base64"},
  };
  for (const Case& c : cases) {
    ReplyStore store;
    const AddressReply r = encode_message_reply(c.response, c.by_address, store, "tallyhub://app");
    EXPECT_EQ(r.reply.key, c.key) << c.response.text.size();
    if (c.key != "url") continue;
    EXPECT_EQ(r.reply.text.rfind("tallyhub://app/__reply/", 0), 0u);
    EXPECT_EQ(read_back(store, r.reply.text.substr(14), r.parts), c.response.text);
  }
}

TEST(PageBridge, JsonTextBecomesAsciiWithTheSameValue) {
  struct Case {
    std::string text;
    std::string expected;
    bool utf8 = true;
  };
  const Case cases[] = {
      {R"({"a":[1,"x"]})", R"({"a":[1,"x"]})"},
      {"{\"\xd8\xb3\":\"\xc3\xa9 \xe2\x80\x8c\"}", R"({"\u0633":"\u00e9 \u200c"})"},
      // Beyond the basic plane: a surrogate pair.
      {"\"\xf0\x9f\x8e\xae\"", R"("\ud83c\udfae")"},
      // Not UTF-8 (a lone continuation byte, a cut sequence, an overlong form, a surrogate):
      // left as it is.
      {"\"\x80"
       "a\xd8\"",
       "\"\x80"
       "a\xd8\"",
       false},
      {"\"\xc0\xaf\xed\xa0\x80\"", "\"\xc0\xaf\xed\xa0\x80\"", false},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    escape_non_ascii(text);
    EXPECT_EQ(text, c.expected);
    if (c.utf8) {
      EXPECT_EQ(commands::json::parse(text), commands::json::parse(c.text)) << c.expected;
    }
  }
}

TEST(PageBridge, OnlyTheLastFewRepliesAreKept) {
  ReplyStore store;
  std::vector<std::string> paths;
  for (size_t i = 0; i <= ReplyStore::kKept; ++i)
    paths.push_back(
        encode_page_reply_by_address(commands::Response{true, std::to_string(i), std::nullopt}, store, "").reply.text);
  EXPECT_FALSE(store.take(paths[0] + "/0"));
  for (size_t i = 1; i <= ReplyStore::kKept; ++i) EXPECT_EQ(read_back(store, paths[i], 1), std::to_string(i));
}

// A call the program never answers is rejected with one Persian sentence, from the shell and
// from the bridge script alike (it reaches the operator through the pages' error toasts).
TEST(PageBridge, AnUnansweredCallSaysSoInPersian) {
  const std::string script(kPageBridgeScript);
  EXPECT_EQ(script.find("'no reply'"), std::string::npos);
  size_t uses = 0;
  for (size_t at = script.find(kNoReplyText); at != std::string::npos; at = script.find(kNoReplyText, at + 1)) ++uses;
  EXPECT_EQ(uses, 2u);
}

TEST(PageBridge, EventScriptStaysWholeWithTextThatIsNotUtf8) {
  EXPECT_EQ(page_event_script(7, "game-data-changed", commands::json{{"id", 3}}),
            "window.dispatchEvent(new CustomEvent('tallyhub-event', {detail: "
            R"({"event":"game-data-changed","id":7,"payload":{"id":3}}}));)");
  const std::string script = page_event_script(1, "x", commands::json(std::string("a\xff\"</script>")));
  EXPECT_NE(script.find("\"payload\":\"a\xEF\xBF\xBD\\\"</script>\"}}));"), std::string::npos) << script;
}

}  // namespace
}  // namespace tallyhub::shell
