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
#include <vector>

#include "commands/json.hpp"
#include "commands/router.hpp"

namespace tallyhub::shell {

// The name the page posts its messages to (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kPageMessageHandler = "tallyhub";

// Installed in every page before its own scripts: window.__TALLYHUB__.invoke(cmd, args) posts
// {cmd, args as JSON text} and resolves with the parsed reply (an ArrayBuffer for bytes) or
// rejects with the failure text (a reply over kLargestMessageReply arrives by address and is
// fetched before it is parsed). invokeUrls(cmd, args) posts the same with reply: "url" and
// resolves with the addresses of the reply's parts instead (fetched once and in order, each
// inflated when served as application/gzip, and joined, they are its text), for a caller (a
// worker) that reads and parses it away from the page's main thread. Events raised for a page
// listener arrive as the window event "tallyhub-event" with detail {id, event, payload}.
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

// A successful reply made ready to go by address, on the thread that answered (it is the
// heavy part). JSON text is cut into pieces of about kTextPiece bytes, only between
// characters; each piece is made ASCII (characters beyond it become backslash-u escapes, two
// for one beyond the basic plane; bytes that are not UTF-8 stay as they are) and compressed on
// its own in the gzip format, so the page can inflate and decode a part as soon as it has it.
// Bytes are cut into pieces of kBytesPiece as they are.
//
// Moving a reply into the page costs about 40 ms a megabyte of what is sent (the engine reads
// a scheme's reply 8 KiB at a time and hands each read through the page's main thread), so a
// year of finance rows (21.5 MB of JSON) goes as 2.6 MB: its round trip to a worker went from
// 1.45 s to about 0.85 s. Packing it takes about 20 ms on eight cores. Pieces of 512 KiB (some
// 60 KB sent) let the page's main thread draw between parts: with pieces of 2 MiB, reading a
// year's report on the page held it for 130 ms.
struct PackedReply {
  static constexpr size_t kTextPiece = size_t{512} << 10;
  static constexpr size_t kBytesPiece = size_t{512} << 10;
  std::vector<std::string> parts;  // never empty
  bool gzip = false;               // each part is a gzip stream of a piece of JSON text
};
PackedReply pack_reply(commands::Response response);

// Packed replies kept for the page to fetch by address, each part served once and in order.
// Only the last few replies are kept, so replies nobody fetches cannot pile up. Used on the
// event loop only.
class ReplyStore {
 public:
  static constexpr std::string_view kPathPrefix = "/__reply/";
  static constexpr size_t kKept = 8;

  struct Kept {
    std::string path;  // the prefix and 32 random hex digits; part k is at path + "/" + k
    size_t parts = 1;
  };
  // A part to serve, sharing the kept reply's storage.
  struct Part {
    std::shared_ptr<const PackedReply> reply;
    size_t index = 0;
    std::string_view bytes() const { return reply->parts[index]; }
    // The type it is served with: the page inflates a part served as application/gzip.
    const char* content_type() const { return reply->gzip ? kGzipType : kBytesType; }
  };
  static constexpr const char* kGzipType = "application/gzip";
  static constexpr const char* kBytesType = "application/octet-stream";

  Kept put(PackedReply reply);
  // The part at the path when it is the next one of its reply; the reply is forgotten with its
  // last part.
  std::optional<Part> take(std::string_view path);

 private:
  struct Entry {
    std::string path;
    std::shared_ptr<const PackedReply> reply;
    size_t next = 0;
  };
  std::deque<Entry> replies_;
};

// The reply for a caller that asked for an address: a success is packed, kept in `store` and
// answered {ok, url: origin + path, parts}; a failure is answered as always.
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

// A reply on its way to the page: packed already (on the thread that answered) when it goes
// by address, otherwise as it came.
struct PreparedReply {
  commands::Response response;
  std::optional<PackedReply> packed;
};
PreparedReply prepare_message_reply(commands::Response response, bool asked_for_address);

// The reply as the page's message carries it: a packed one is kept in `store` and answered by
// address, any other as encode_page_reply gives it.
AddressReply encode_message_reply(PreparedReply prepared, ReplyStore& store, std::string_view origin);

// Standard Base64 with padding.
std::string base64_encode(const uint8_t* data, size_t size);

// The script that raises "tallyhub-event" for one listener; text that is not valid UTF-8 is
// replaced, so the script stays whole.
std::string page_event_script(uint64_t listener_id, std::string_view event, const commands::json& payload);

}  // namespace tallyhub::shell
