#include "shell/content_policy.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>

namespace tallyhub::shell {

namespace {

// Everything comes from the app scheme itself ('self'). Pictures also come as blob: (the custom
// background, read as bytes) and data: (the style sheets' small SVG marks); the picture worker
// fetches that blob: address. Styles allow inline ones: the framework writes style attributes
// and the start pages carry a style block, and with every load confined as below a style cannot
// reach outside. Nothing is framed, submitted or based elsewhere.
constexpr std::string_view kPolicyHead = "default-src 'none'; script-src 'self'";
constexpr std::string_view kPolicyTail =
    "; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; font-src 'self'; media-src 'self'; "
    "connect-src 'self' blob:; worker-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-src 'none'; frame-ancestors 'none'; object-src 'none'";

size_t find_ignoring_case(std::string_view text, std::string_view what, size_t from) {
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                        what.begin(), what.end(), [&](char a, char b) { return lower(a) == lower(b); });
  return it == text.end() ? std::string_view::npos : static_cast<size_t>(it - text.begin());
}

// Whether a script tag's attributes (the text between "<script" and ">") name a src.
bool has_src(std::string_view attributes) {
  for (size_t at = find_ignoring_case(attributes, "src", 0); at != std::string_view::npos;
       at = find_ignoring_case(attributes, "src", at + 1)) {
    const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(attributes[at - 1]));
    size_t after = at + 3;
    while (after < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[after]))) ++after;
    const bool ends = after == attributes.size() || attributes[after] == '=' || attributes[after] == '/';
    if (starts && ends) return true;
  }
  return false;
}

std::string sha256_source(std::string_view text) {
  // Idempotent; picks the fastest code (the reference code serves if it cannot).
  [[maybe_unused]] const int ready = sodium_init();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

}  // namespace

std::vector<std::string> inline_script_digests(std::string_view html) {
  std::vector<std::string> digests;
  size_t at = 0;
  while ((at = find_ignoring_case(html, "<script", at)) != std::string_view::npos) {
    const size_t name_end = at + 7;
    // "<scripts" or "<script-x" is another element.
    if (name_end < html.size() && !std::isspace(static_cast<unsigned char>(html[name_end])) && html[name_end] != '>') {
      at = name_end;
      continue;
    }
    const size_t open_end = html.find('>', name_end);
    if (open_end == std::string_view::npos) break;
    const size_t close = find_ignoring_case(html, "</script", open_end + 1);
    if (close == std::string_view::npos) break;
    if (!has_src(html.substr(name_end, open_end - name_end)))
      digests.push_back(sha256_source(html.substr(open_end + 1, close - open_end - 1)));
    at = close + 8;
  }
  return digests;
}

std::string content_security_policy(std::string_view html) {
  std::string policy(kPolicyHead);
  for (const auto& digest : inline_script_digests(html)) policy += " " + digest;
  policy += kPolicyTail;
  return policy;
}

}  // namespace tallyhub::shell
