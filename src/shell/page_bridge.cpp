#include "shell/page_bridge.hpp"

namespace tallyhub::shell {

const std::string_view kPageBridgeScript = R"JS((function () {
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tallyhub;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var bridge = Object.freeze({
    invoke: function (cmd, args) {
      var text;
      try {
        text = JSON.stringify(args === undefined || args === null ? {} : args);
      } catch (e) {
        return Promise.reject(String(e));
      }
      return post({ cmd: String(cmd), args: text === undefined ? '{}' : text }).then(function (r) {
        if (!r || !r.ok) throw r ? r.error : 'no reply';
        if (typeof r.base64 === 'string') {
          var raw = atob(r.base64);
          var bytes = new Uint8Array(raw.length);
          for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
          return bytes.buffer;
        }
        return JSON.parse(r.json);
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

std::string page_event_script(uint64_t listener_id, std::string_view event, const commands::json& payload) {
  commands::json detail{{"id", listener_id}, {"event", std::string(event)}, {"payload", payload}};
  return "window.dispatchEvent(new CustomEvent('tallyhub-event', {detail: " +
         detail.dump(-1, ' ', false, commands::json::error_handler_t::replace) + "}));";
}

}  // namespace tallyhub::shell
