#include "shell/page_bridge.hpp"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace tallyhub::shell {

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
  // A large reply comes as the addresses of its parts: fetched one after another, joined as
  // bytes (a part may end inside a character) and decoded.
  var fetchParts = function (url, parts) {
    var chunks = [];
    var next = function (i) {
      if (i === parts) {
        var size = 0;
        for (var k = 0; k < chunks.length; k++) size += chunks[k].length;
        var all = new Uint8Array(size);
        for (var k = 0, at = 0; k < chunks.length; at += chunks[k].length, k++) all.set(chunks[k], at);
        return new TextDecoder().decode(all);
      }
      return fetch(url + '/' + i).then(function (response) {
        if (!response.ok) throw 'پاسخی از برنامه دریافت نشد';
        return response.arrayBuffer().then(function (b) {
          chunks.push(new Uint8Array(b));
          return next(i + 1);
        });
      });
    };
    return next(0);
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
  if (!response.ok) return PageReply{false, "error", response.text};
  if (response.bytes) return PageReply{true, "base64", base64_encode(response.bytes->data(), response.bytes->size())};
  return PageReply{true, "json", response.text};
}

ReplyStore::Kept ReplyStore::put(commands::Response response) {
  // sodium_init only fails without a system random source, which randombytes_buf would stop on.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  unsigned char token[16];
  randombytes_buf(token, sizeof token);
  char hex[sizeof token * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, token, sizeof token);
  Entry e;
  e.path = std::string(kPathPrefix) + hex;
  e.binary = response.bytes.has_value();
  e.body = std::make_shared<const std::string>(e.binary ? std::string(response.bytes->begin(), response.bytes->end())
                                                        : std::move(response.text));
  e.parts = std::max<size_t>(1, (e.body->size() + kPartSize - 1) / kPartSize);
  Kept kept{e.path, e.parts};
  if (replies_.size() == kKept) replies_.pop_front();
  replies_.push_back(std::move(e));
  return kept;
}

std::optional<ReplyStore::Part> ReplyStore::take(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  size_t k = 0;
  const std::string_view index = path.substr(slash + 1);
  const auto [end, ec] = std::from_chars(index.data(), index.data() + index.size(), k);
  if (ec != std::errc() || end != index.data() + index.size() || index.empty()) return std::nullopt;
  for (auto it = replies_.begin(); it != replies_.end(); ++it) {
    if (it->path != path.substr(0, slash)) continue;
    if (k != it->next) return std::nullopt;
    const size_t offset = k * kPartSize;
    Part part{it->body, offset, std::min(kPartSize, it->body->size() - offset), it->binary};
    if (++it->next == it->parts) replies_.erase(it);
    return part;
  }
  return std::nullopt;
}

AddressReply encode_page_reply_by_address(commands::Response response, ReplyStore& store, std::string_view origin) {
  if (!response.ok) return AddressReply{encode_page_reply(response), 0};
  const ReplyStore::Kept kept = store.put(std::move(response));
  return AddressReply{PageReply{true, "url", std::string(origin) + kept.path}, kept.parts};
}

bool goes_by_address(const commands::Response& response, bool asked) {
  if (!response.ok) return false;
  return asked || (!response.bytes && response.text.size() > kLargestMessageReply);
}

AddressReply encode_message_reply(commands::Response response, bool by_address, ReplyStore& store,
                                  std::string_view origin) {
  if (goes_by_address(response, by_address)) return encode_page_reply_by_address(std::move(response), store, origin);
  return AddressReply{encode_page_reply(response), 0};
}

void escape_non_ascii(std::string& json) {
  const auto beyond = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  auto at = std::find_if(json.begin(), json.end(), beyond);
  if (at == json.end()) return;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(json.size() + json.size() / 8);
  out.append(json.begin(), at);
  const auto escape = [&out](uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[unit >> shift & 15];
  };
  const auto end = json.end();
  while (at != end) {
    const auto run = std::find_if(at, end, beyond);
    out.append(at, run);
    at = run;
    if (at == end) break;
    // One UTF-8 sequence: its length from the lead byte, then its continuation bytes.
    const auto lead = static_cast<unsigned char>(*at);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    uint32_t cp = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
    bool whole = length > 0 && static_cast<size_t>(end - at) >= length;
    for (size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(at[static_cast<ptrdiff_t>(k)]);
      whole = (next & 0xC0) == 0x80;
      cp = cp << 6 | (next & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!whole || cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += *at++;
      continue;
    }
    if (cp >= 0x10000) {
      escape(0xD800 + ((cp - 0x10000) >> 10));
      escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      escape(cp);
    }
    at += static_cast<ptrdiff_t>(length);
  }
  json = std::move(out);
}

std::string page_event_script(uint64_t listener_id, std::string_view event, const commands::json& payload) {
  commands::json detail{{"id", listener_id}, {"event", std::string(event)}, {"payload", payload}};
  return "window.dispatchEvent(new CustomEvent('tallyhub-event', {detail: " +
         detail.dump(-1, ' ', false, commands::json::error_handler_t::replace) + "}));";
}

}  // namespace tallyhub::shell
