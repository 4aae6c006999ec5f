// The reply encoding and the event script every platform's shell hands to the page.
#include "shell/page_bridge.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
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

std::string gunzip(std::string_view data) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[1 << 16];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  // Each part is one whole stream, with nothing after it.
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  inflateEnd(&z);
  return out;
}

// Reads a kept reply back part by part, as the page's worker does: compressed parts are
// inflated one by one, then all are joined.
std::string read_back(ReplyStore& store, const std::string& path, size_t parts) {
  std::string text;
  for (size_t k = 0; k < parts; ++k) {
    auto part = store.take(path + "/" + std::to_string(k));
    if (!part) return "part " + std::to_string(k) + " missing";
    const bool gzip = std::string_view(part->content_type()) == ReplyStore::kGzipType;
    text += gzip ? gunzip(part->bytes()) : std::string(part->bytes());
  }
  return text;
}

// The text as the page reads it back: packed, kept and served.
std::string served_text(const std::string& text) {
  ReplyStore store;
  const AddressReply r = encode_page_reply_by_address(commands::Response{true, text, std::nullopt}, store, "");
  return read_back(store, r.reply.text, r.parts);
}

TEST(PageBridge, AKeptReplyIsServedOnceInOrderedCompressedPartsThatJoinToItsAsciiText) {
  constexpr size_t kPiece = PackedReply::kTextPiece;
  // Two-byte characters across the first cut: the piece ends before the one it would split.
  std::string persian = "\"", escapes = "\"";
  for (size_t i = 0; i < kPiece / 2 + 1; ++i) {
    persian += "\xd8\xb3";
    escapes += "\\u0633";
  }
  persian += '"';
  escapes += '"';
  struct Case {
    std::string text, ascii;
    size_t parts;
  };
  const Case cases[] = {
      {"null", "null", 1},
      {std::string(kPiece, 'z'), std::string(kPiece, 'z'), 1},
      {std::string(2 * kPiece + 1, 'y'), std::string(2 * kPiece + 1, 'y'), 3},
      {persian, escapes, 2},
      // Escapes around a run of ASCII too long to gather first: all in their order.
      {"\"\xd8\xb3" + std::string(40000, 'a') + "\xd8\xb3\"", "\"\\u0633" + std::string(40000, 'a') + "\\u0633\"", 1},
      // A four-byte character whose second byte would end the first piece.
      {std::string(kPiece - 1, 'a') + "\xf0\x9f\x8e\xae", std::string(kPiece - 1, 'a') + "\\ud83c\\udfae", 2},
  };
  for (const auto& [text, ascii, parts] : cases) {
    ReplyStore store;
    const AddressReply r = encode_page_reply_by_address(commands::Response{true, text, std::nullopt}, store, "o:/");
    const std::string path = r.reply.text.substr(3);
    EXPECT_TRUE(r.reply.ok);
    EXPECT_EQ(r.reply.key, "url");
    EXPECT_TRUE(path.starts_with(ReplyStore::kPathPrefix));
    EXPECT_EQ(path.size(), ReplyStore::kPathPrefix.size() + 32);
    EXPECT_EQ(r.parts, parts);
    EXPECT_EQ(read_back(store, path, r.parts), ascii);
    // Each part is served once: the reply is gone with its last part.
    EXPECT_FALSE(store.take(path + "/0"));
    EXPECT_FALSE(store.take(path + "/" + std::to_string(r.parts)));
  }
}

// Random texts of ASCII runs of every length (around the gathering buffer's size and the
// pieces') mixed with characters of two, three and four bytes: read back, each is the same
// JSON value and nothing but ASCII.
TEST(PageBridge, PackedTextOfMixedRunsReadsBackAsTheSameValue) {
  std::mt19937 random(7);
  const std::string characters[] = {"\xd8\xb3", "\xe2\x80\x8c", "\xf0\x9f\x8e\xae", "\xc3\xa9"};
  for (int round = 0; round < 6; ++round) {
    std::string value;
    while (value.size() < PackedReply::kTextPiece * 2) {
      value.append(std::uniform_int_distribution<size_t>(0, 70000)(random), 'a' + static_cast<char>(round));
      for (int n = std::uniform_int_distribution<int>(1, 5)(random); n > 0; --n)
        value += characters[std::uniform_int_distribution<size_t>(0, 3)(random)];
    }
    const std::string text = commands::json(value).dump();
    const std::string back = served_text(text);
    ASSERT_TRUE(std::all_of(back.begin(), back.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    ASSERT_EQ(commands::json::parse(back), value) << "round " << round;
  }
}

TEST(PageBridge, BytesByAddressGoInPartsAsTheyAre) {
  constexpr size_t kPiece = PackedReply::kBytesPiece;
  for (const size_t size : {size_t{0}, size_t{3}, kPiece, 2 * kPiece + 1}) {
    std::vector<uint8_t> picture(size);
    for (size_t i = 0; i < size; ++i) picture[i] = static_cast<uint8_t>(i * 7 + 0x1f);
    ReplyStore store;
    const AddressReply r = encode_page_reply_by_address(commands::Response{true, "", picture}, store, "");
    ASSERT_EQ(r.parts, std::max<size_t>(1, (size + kPiece - 1) / kPiece));
    std::string joined;
    for (size_t k = 0; k < r.parts; ++k) {
      auto part = store.take(r.reply.text + "/" + std::to_string(k));
      ASSERT_TRUE(part);
      EXPECT_EQ(std::string_view(part->content_type()), ReplyStore::kBytesType);
      joined += part->bytes();
    }
    EXPECT_EQ(joined, std::string(picture.begin(), picture.end()));
  }
}

TEST(PageBridge, AKeptReplyRefusesPartsOutOfOrderUnknownPathsAndFailures) {
  ReplyStore store;
  const std::string text(PackedReply::kTextPiece + 1, 'a');
  const AddressReply r = encode_page_reply_by_address(commands::Response{true, text, std::nullopt}, store, "");
  ASSERT_EQ(r.parts, 2u);
  const std::string& path = r.reply.text;
  for (const std::string& wrong :
       {path + "/1", path + "/", path + "/x", path + "/-0", path + "/0x", path, path + "0/0"})
    EXPECT_FALSE(store.take(wrong)) << wrong;
  EXPECT_EQ(read_back(store, path, 2), text);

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
    const AddressReply r =
        encode_message_reply(prepare_message_reply(c.response, c.by_address), store, "tallyhub://app");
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
    const std::string text = served_text(c.text);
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
