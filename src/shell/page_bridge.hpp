#pragma once
// The page's side of the bridge, shared by every platform's shell: the script installed in each
// page, the encoding of a command's reply for the trip back, and the script that raises a page
// event. A platform only carries these texts across its own web view.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/json.hpp"
#include "commands/router.hpp"

namespace tallyhub::shell {

// The name the page posts its messages to (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kPageMessageHandler = "tallyhub";

// Installed in every page before its own scripts: window.__TALLYHUB__.invoke(cmd, args) posts
// {cmd, args as JSON text} and resolves with the parsed reply (an ArrayBuffer for bytes) or
// rejects with the failure text (a reply over kLargestMessageReply arrives by address and is
// fetched before it is parsed). invokeUrls(cmd, args) posts the same with reply: "url" and
// resolves with the addresses of the reply's parts instead (fetched in order and joined, they
// are its text), for a caller (a worker) that reads and parses it away from the page's main
// thread. Events raised for a page listener arrive as the
// window event "tallyhub-event" with detail {id, event, payload}.
extern const std::string_view kPageBridgeScript;
// What a call is rejected with when its reply never reaches the page (the program closed the
// request unanswered, or a part of a large reply is gone); the bridge script says the same.
inline constexpr const char* kNoReplyText = "پاسخی از برنامه دریافت نشد";

// A reply as the page's script reads it: {ok, <key>: <text>} where the key is "error" (the
// failure text), "json" (the reply's JSON text) or "base64" (the bytes as Base64 text: an
// ArrayBuffer does not survive the trip back, it arrives as null).
struct PageReply {
  bool ok = false;
  std::string key;
  std::string text;
};
PageReply encode_page_reply(const commands::Response& response);

// Successful replies kept for the page to fetch by address, in parts of at most kPartSize
// bytes, each served once and in order. Turned into a script value, a year of finance rows
// (21 MB) holds the program's event loop for about 0.2 s and the page's for as long again;
// fetched, it streams to the caller, and in parts the page's main thread (which every load of
// a worker passes through) gets to draw between them: measured on a year's report, parts of
// 2 MiB held it up to 84 ms (median) while the year tab loaded, parts of 512 KiB 36 ms. Only
// the last few replies are kept, so replies nobody fetches cannot pile up. Used on the event
// loop only.
class ReplyStore {
 public:
  static constexpr std::string_view kPathPrefix = "/__reply/";
  static constexpr size_t kPartSize = size_t{512} << 10;
  static constexpr size_t kKept = 8;

  struct Kept {
    std::string path;  // the prefix and 32 random hex digits; part k is at path + "/" + k
    size_t parts = 1;
  };
  // A part to serve: bytes [offset, offset + size) of the reply's body.
  struct Part {
    std::shared_ptr<const std::string> body;
    size_t offset = 0;
    size_t size = 0;
    bool binary = false;  // the reply is bytes, not JSON text
  };

  Kept put(commands::Response response);
  // The part at the path when it is the next one of its reply; the reply is forgotten with its
  // last part.
  std::optional<Part> take(std::string_view path);

 private:
  struct Entry {
    std::string path;
    std::shared_ptr<const std::string> body;
    bool binary = false;
    size_t parts = 1;
    size_t next = 0;
  };
  std::deque<Entry> replies_;
};

// The reply for a caller that asked for an address: a success is kept in `store` and answered
// {ok, url: origin + path, parts}; a failure is answered as always.
struct AddressReply {
  PageReply reply;
  size_t parts = 0;
};
AddressReply encode_page_reply_by_address(commands::Response response, ReplyStore& store, std::string_view origin);

// JSON text longer than this goes by address even to invoke(), whose script fetches the parts
// and parses them: turning it into a script value would hold the program's event loop.
inline constexpr size_t kLargestMessageReply = size_t{1} << 20;

// Whether the reply goes by address: the caller asked for one, or it is JSON text over
// kLargestMessageReply. Failures never do.
bool goes_by_address(const commands::Response& response, bool asked);

// The reply as the page's message carries it: by address when goes_by_address, otherwise as
// encode_page_reply gives it.
AddressReply encode_message_reply(commands::Response response, bool by_address, ReplyStore& store,
                                  std::string_view origin);

// Writes the characters of JSON text beyond ASCII as backslash-u escapes (two for one beyond
// the basic plane): the same JSON value, in ASCII, which the page's engine decodes without
// conversion (for a year of finance rows 60 ms less, and the parse 15 ms less). Bytes that are
// not UTF-8 are left as they are. Meant for replies that go by address, off the event loop.
void escape_non_ascii(std::string& json);

// Standard Base64 with padding.
std::string base64_encode(const uint8_t* data, size_t size);

// The script that raises "tallyhub-event" for one listener; text that is not valid UTF-8 is
// replaced, so the script stays whole.
std::string page_event_script(uint64_t listener_id, std::string_view event, const commands::json& payload);

}  // namespace tallyhub::shell
