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

TEST(PageBridge, EventScriptStaysWholeWithTextThatIsNotUtf8) {
  EXPECT_EQ(page_event_script(7, "game-data-changed", commands::json{{"id", 3}}),
            "window.dispatchEvent(new CustomEvent('tallyhub-event', {detail: "
            R"({"event":"game-data-changed","id":7,"payload":{"id":3}}}));)");
  const std::string script = page_event_script(1, "x", commands::json(std::string("a\xff\"</script>")));
  EXPECT_NE(script.find("\"payload\":\"a\xEF\xBF\xBD\\\"</script>\"}}));"), std::string::npos) << script;
}

}  // namespace
}  // namespace tallyhub::shell
