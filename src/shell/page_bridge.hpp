#pragma once
// The page's side of the bridge, shared by every platform's shell: the script installed in each
// page, the encoding of a command's reply for the trip back, and the script that raises a page
// event. A platform only carries these texts across its own web view.
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/json.hpp"
#include "commands/router.hpp"

namespace tallyhub::shell {

// The name the page posts its messages to (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kPageMessageHandler = "tallyhub";

// Installed in every page before its own scripts: window.__TALLYHUB__.invoke(cmd, args) posts
// {cmd, args as JSON text} and resolves with the parsed reply (an ArrayBuffer for bytes) or
// rejects with the failure text. Events raised for a page listener arrive as the window event
// "tallyhub-event" with detail {id, event, payload}.
extern const std::string_view kPageBridgeScript;

// A reply as the page's script reads it: {ok, <key>: <text>} where the key is "error" (the
// failure text), "json" (the reply's JSON text) or "base64" (the bytes as Base64 text: an
// ArrayBuffer does not survive the trip back, it arrives as null).
struct PageReply {
  bool ok = false;
  std::string key;
  std::string text;
};
PageReply encode_page_reply(const commands::Response& response);

// Standard Base64 with padding.
std::string base64_encode(const uint8_t* data, size_t size);

// The script that raises "tallyhub-event" for one listener; text that is not valid UTF-8 is
// replaced, so the script stays whole.
std::string page_event_script(uint64_t listener_id, std::string_view event, const commands::json& payload);

}  // namespace tallyhub::shell
