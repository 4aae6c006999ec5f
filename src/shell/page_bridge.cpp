/*
 * Carries command replies and events between the program and the page. prepare_message_reply
 * decides whether a response travels inside the message or by address, and packs it in the second
 * case; encode_message_reply then either encodes it directly or puts it in a ReplyStore and
 * answers with its address and part count. The script in the page reads that answer and fetches
 * the parts, which ReplyStore::take hands out strictly in sequence. Preparing touches no store, so
 * it can run apart from the thread that owns the store. Events go the other way, as a script to
 * run in the page.
 */
#include "shell/page_bridge.hpp"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <new>
#include <thread>

namespace tallyhub::shell {

// Arguments are posted as JSON text, and undefined or null ones become an empty object. fetchParts
// must wait for one response before asking for the next, because the store refuses a part out of
// turn. The empty catch on each read keeps an early failure from being reported as unhandled while
// later parts are still being fetched; Promise.all still sees it. In invoke, a reply with a url
// can be parsed as JSON, since goes_by_address sends bytes that way only when asked, and only
// invokeUrls asks.
const std::string_view kPageBridgeScript = R"JS((function () {
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tallyhub;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var send = function (cmd, args, extra) {
    var text;
    try {
      text = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (e) {
      return Promise.reject(String(e));
    }
    var message = { cmd: String(cmd), args: text === undefined ? '{}' : text };
    if (extra) message.reply = extra;
    return post(message).then(function (r) {
      if (!r || !r.ok) throw r ? r.error : 'پاسخی از برنامه دریافت نشد';
      return r;
    });
  };
  // A large reply comes as the addresses of its parts: fetched one after another (the next
  // asked for once the last one answers), each read while the next ones arrive (inflated when
  // it is served compressed, and decoded: the program cuts only between characters) and
  // joined. One part at a time, the page gets to draw between them.
  var readPart = function (response) {
    var gzip = (response.headers.get('content-type') || '').indexOf('application/gzip') === 0;
    return gzip ? new Response(response.body.pipeThrough(new DecompressionStream('gzip'))).text() : response.text();
  };
  var fetchParts = function (url, parts) {
    var reads = [];
    var next = function (i) {
      if (i === parts) return Promise.all(reads);
      return fetch(url + '/' + i).then(function (response) {
        if (!response.ok) throw 'no part';
        var read = readPart(response);
        read.catch(function () {});
        reads.push(read);
        return next(i + 1);
      });
    };
    return next(0).then(function (texts) {
      return texts.join('');
    }, function () {
      throw 'پاسخی از برنامه دریافت نشد';
    });
  };
  var bridge = Object.freeze({
    invoke: function (cmd, args) {
      return send(cmd, args).then(function (r) {
        if (typeof r.url === 'string') return fetchParts(r.url, r.parts).then(JSON.parse);
        if (typeof r.base64 === 'string') {
          var raw = atob(r.base64);
          var bytes = new Uint8Array(raw.length);
          for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
          return bytes.buffer;
        }
        return JSON.parse(r.json);
      });
    },
    invokeUrls: function (cmd, args) {
      return send(cmd, args, 'url').then(function (r) {
        var urls = [];
        for (var i = 0; i < r.parts; i++) urls.push(r.url + '/' + i);
        return urls;
      });
    }
  });
  Object.defineProperty(window, '__TALLYHUB__', { value: bridge, writable: false, configurable: false });
})();)JS";

std::string base64_encode(const uint8_t* data, size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const size_t left = size - i;
    // Three bytes fill 24 bits, cut into four 6-bit indexes; absent bytes count as zero and their
    // characters become padding. The single byte 0x4D gives indexes 19 and 16, so "TQ==".
    const uint32_t n =
        uint32_t{data[i]} << 16 | (left > 1 ? uint32_t{data[i + 1]} << 8 : 0) | (left > 2 ? uint32_t{data[i + 2]} : 0);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += left > 1 ? kAlphabet[n >> 6 & 63] : '=';
    out += left > 2 ? kAlphabet[n & 63] : '=';
  }
  return out;
}

PageReply encode_page_reply(const commands::Response& response) {
  // The same text field holds the failure text or the JSON, so ok has to be tested first.
  if (!response.ok) return PageReply{false, "error", response.text};
  if (response.bytes) return PageReply{true, "base64", base64_encode(response.bytes->data(), response.bytes->size())};
  return PageReply{true, "json", response.text};
}

namespace {

// Hands the text to `emit(data, size)` in runs: ASCII as it is, each UTF-8 character beyond
// ASCII as its backslash-u escape (two for one beyond the basic plane), bytes that are not
// UTF-8 as they are.
template <class Emit>
void escape_runs(std::string_view text, Emit&& emit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto beyond = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  // Writes one 16-bit unit as four hex digits. In valid JSON a character beyond ASCII stands only
  // inside a string, where this escape parses back to the same character.
  const auto escape = [&emit](uint32_t unit) {
    char e[6] = {'\\', 'u', kHex[unit >> 12 & 15], kHex[unit >> 8 & 15], kHex[unit >> 4 & 15], kHex[unit & 15]};
    emit(e, sizeof e);
  };
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end) {
    const char* run = std::find_if(at, end, beyond);
    if (run != at) emit(at, static_cast<size_t>(run - at));
    at = run;
    if (at == end) break;
    // One UTF-8 sequence: its length from the lead byte, then its continuation bytes.
    const auto lead = static_cast<unsigned char>(*at);
    // A continuation byte where a lead byte should be gets length 0 and is passed through as it
    // is.
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    uint32_t cp = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
    bool whole = length > 0 && static_cast<size_t>(end - at) >= length;
    for (size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(at[k]);
      whole = (next & 0xC0) == 0x80;
      cp = cp << 6 | (next & 0x3F);
    }
    // The least code point for each sequence length. The bytes C0 AF decode to 0x2F, below the
    // 0x80 needed for two bytes, so they are not taken as a character.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!whole || cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // Moves on by one byte only, so a valid character right after a broken sequence is still
      // found.
      emit(at++, 1);
      continue;
    }
    if (cp >= 0x10000) {
      // A surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits give D83D and lower ten
      // bits DE00.
      escape(0xD800 + ((cp - 0x10000) >> 10));
      escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      escape(cp);
    }
    at += length;
  }
}

// One gzip stream (fastest level: JSON text still becomes about ten times smaller), fed in
// runs. Short runs gather in a small buffer first; a long one is compressed where it stands.
class GzipWriter {
 public:
  explicit GzipWriter(size_t expected) {
    // 15 window bits, plus 16 for the gzip wrapper.
    if (deflateInit2(&z_, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
    // A first guess that deflate_from doubles when full. It must not be zero, or doubling would
    // never make room.
    out_.resize(std::max<size_t>(expected / 4, 4096));
  }
  ~GzipWriter() { deflateEnd(&z_); }
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  void write(const char* data, size_t size) {
    // Staged bytes must go out before a long run is compressed directly, or the output would be
    // out of order. With 40000 bytes staged, a run of 30000 would pass 65536, so the stage is
    // flushed and the run then staged.
    if (staged_ + size > sizeof stage_ || size >= sizeof stage_ / 2) flush_stage();
    if (size >= sizeof stage_ / 2) return deflate_from(data, size, Z_NO_FLUSH);
    std::memcpy(stage_ + staged_, data, size);
    staged_ += size;
  }
  // Ends the stream and gives the buffer away, so the writer can't be used afterwards.
  std::string finish() {
    flush_stage();
    deflate_from(nullptr, 0, Z_FINISH);
    out_.resize(z_.total_out);
    return std::move(out_);
  }

 private:
  void flush_stage() {
    if (staged_) deflate_from(stage_, staged_, Z_NO_FLUSH);
    staged_ = 0;
  }
  void deflate_from(const char* data, size_t size, int flush) {
    // zlib's field is not const, but deflate only reads the input.
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(size);
    for (;;) {
      // total_out doubles as the write position. The output pointer is set again on each round
      // because resize may move the buffer.
      if (z_.total_out == out_.size()) out_.resize(out_.size() * 2);
      z_.next_out = reinterpret_cast<Bytef*>(out_.data() + z_.total_out);
      z_.avail_out = static_cast<uInt>(out_.size() - z_.total_out);
      const int rc = deflate(&z_, flush);
      if (rc == Z_STREAM_END) return;
      // Z_BUF_ERROR only means that no progress was possible, as when the input ran out just as
      // the output filled; the next round with more room settles it.
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::bad_alloc();
      // Input used up with output room to spare means nothing is waiting to be written. With
      // Z_FINISH only Z_STREAM_END ends the loop.
      if (z_.avail_in == 0 && z_.avail_out != 0 && flush == Z_NO_FLUSH) return;
    }
  }

  // Zeroed, so zlib sees null allocator pointers and uses its own.
  z_stream z_{};
  std::string out_;
  char stage_[64 << 10];
  size_t staged_ = 0;
};

// Where the pieces of the text end: every kTextPiece bytes, moved back to the start of a
// character, so each piece is whole characters and decodes on its own.
std::vector<size_t> piece_ends(std::string_view text) {
  std::vector<size_t> ends;
  for (size_t at = 0; at < text.size();) {
    size_t cut = std::min(text.size(), at + PackedReply::kTextPiece);
    // A UTF-8 character has at most three continuation bytes, so three steps back suffice, and the
    // limit keeps each piece from shrinking to nothing on malformed text. A three-byte character
    // starting at 524287 moves the cut from 524288 to 524287.
    for (size_t back = 0; cut < text.size() && back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80;
         ++back)
      --cut;
    ends.push_back(cut);
    at = cut;
  }
  // Empty text still makes one empty piece, which keeps the parts from being empty.
  if (ends.empty()) ends.push_back(0);
  return ends;
}

}  // namespace

PackedReply pack_reply(commands::Response response) {
  PackedReply packed;
  if (response.bytes) {
    const std::vector<uint8_t>& b = *response.bytes;
    // The second condition gives an empty reply its one empty part. 1200000 bytes become parts of
    // 524288, 524288 and 151424.
    for (size_t at = 0; at < b.size() || packed.parts.empty(); at += PackedReply::kBytesPiece) {
      const size_t n = std::min(PackedReply::kBytesPiece, b.size() - at);
      packed.parts.emplace_back(reinterpret_cast<const char*>(b.data()) + at, n);
    }
    return packed;
  }
  const std::string_view text = response.text;
  const std::vector<size_t> ends = piece_ends(text);
  const size_t count = ends.size();
  packed.gzip = true;
  // Sized before any thread starts: each worker writes only the slots it claimed, so the vector
  // needs no lock but must not grow.
  packed.parts.resize(count);
  // The pieces are escaped and compressed side by side; this thread takes its share too.
  std::atomic<size_t> next{0};
  const auto work = [&] {
    // fetch_add hands each index to exactly one worker, and a worker that finishes early simply
    // claims another piece.
    for (size_t k; (k = next.fetch_add(1)) < count;) {
      const size_t from = k ? ends[k - 1] : 0;
      GzipWriter gzip(ends[k] - from);
      escape_runs(text.substr(from, ends[k] - from),
                  [&gzip](const char* data, size_t size) { gzip.write(data, size); });
      packed.parts[k] = gzip.finish();
    }
  };
  // hardware_concurrency may return 0, hence the floor of one. Three pieces on eight cores start
  // two helpers; a single piece starts none.
  const size_t helpers = std::min<size_t>(count, std::max(1u, std::thread::hardware_concurrency())) - 1;
  std::vector<std::jthread> threads;
  threads.reserve(helpers);
  for (size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
  work();
  return packed;
}

ReplyStore::Kept ReplyStore::put(PackedReply reply) {
  // sodium_init only fails without a system random source, which randombytes_buf would stop on.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  unsigned char token[16];
  randombytes_buf(token, sizeof token);
  // Two digits a byte and the closing zero that sodium_bin2hex writes: 33 characters.
  char hex[sizeof token * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, token, sizeof token);
  Entry e;
  e.path = std::string(kPathPrefix) + hex;
  e.reply = std::make_shared<const PackedReply>(std::move(reply));
  // Copied out before the entry is moved into the queue.
  Kept kept{e.path, e.reply->parts.size()};
  // The ninth reply pushes out the oldest, even one half fetched. A Part already handed out stays
  // valid through its shared pointer.
  if (replies_.size() == kKept) replies_.pop_front();
  replies_.push_back(std::move(e));
  return kept;
}

std::optional<ReplyStore::Part> ReplyStore::take(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  size_t k = 0;
  const std::string_view index = path.substr(slash + 1);
  // Reading into an unsigned type refuses a sign, and a number too large for it is an error.
  // Comparing the end refuses an index such as "2x".
  const auto [end, ec] = std::from_chars(index.data(), index.data() + index.size(), k);
  if (ec != std::errc() || end != index.data() + index.size() || index.empty()) return std::nullopt;
  for (auto it = replies_.begin(); it != replies_.end(); ++it) {
    if (it->path != path.substr(0, slash)) continue;
    // A repeated or skipped index gets nothing, and the reply stays ready for the part that is
    // due.
    if (k != it->next) return std::nullopt;
    // Takes its share of the reply before the entry may be erased below.
    Part part{it->reply, k};
    if (++it->next == it->reply->parts.size()) replies_.erase(it);
    return part;
  }
  return std::nullopt;
}

AddressReply encode_page_reply_by_address(commands::Response response, ReplyStore& store, std::string_view origin) {
  // Asks for an address outright, so even a small success is packed and stored.
  return encode_message_reply(prepare_message_reply(std::move(response), true), store, origin);
}

bool goes_by_address(const commands::Response& response, bool asked) {
  if (!response.ok) return false;
  // Text of exactly 1048576 bytes still travels in the message; one byte more goes by address.
  return asked || (!response.bytes && response.text.size() > kLargestMessageReply);
}

PreparedReply prepare_message_reply(commands::Response response, bool asked_for_address) {
  PreparedReply prepared;
  if (goes_by_address(response, asked_for_address)) {
    // The response itself is moved into the packing, so only its success is noted here.
    prepared.response.ok = true;
    prepared.packed = pack_reply(std::move(response));
  } else {
    prepared.response = std::move(response);
  }
  return prepared;
}

AddressReply encode_message_reply(PreparedReply prepared, ReplyStore& store, std::string_view origin) {
  // Zero parts tells the caller there is nothing to fetch.
  if (!prepared.packed) return AddressReply{encode_page_reply(prepared.response), 0};
  const ReplyStore::Kept kept = store.put(std::move(*prepared.packed));
  // The kept path begins with a slash, so the origin is joined to it as given.
  return AddressReply{PageReply{true, "url", std::string(origin) + kept.path}, kept.parts};
}

std::string page_event_script(uint64_t listener_id, std::string_view event, const commands::json& payload) {
  commands::json detail{{"id", listener_id}, {"event", std::string(event)}, {"payload", payload}};
  // The JSON text stands directly in the script as an object literal. An indent of -1 keeps it on
  // one line, and the replace handler matters because the default one throws on invalid UTF-8.
  return "window.dispatchEvent(new CustomEvent('tallyhub-event', {detail: " +
         detail.dump(-1, ' ', false, commands::json::error_handler_t::replace) + "}));";
}

}  // namespace tallyhub::shell
