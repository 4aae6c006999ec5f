/*
 * Serves the embedded front end. A request path becomes a key, the key is tried in a few forms,
 * and each form is hashed to one slot whose stored key must match before its brotli stream is
 * decoded. The check on which page a window may show walks the same candidates, so both follow one
 * order of fallbacks. The MIME functions work from the key's extension alone.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "shell/siphash.hpp"

namespace tallyhub::shell {

// The upper half of h1 picks the displacement pair, and its lower half and the low half of h2
// enter the slot formula. Both counts must be above zero, because each is a divisor; stored()
// checks that first.
uint32_t perfect_hash_index(std::string_view key, uint64_t hash_key, std::span<const Displacement> displacements,
                            size_t entry_count) {
  const Hash128 h = asset_hash(key, hash_key);
  const uint32_t g = static_cast<uint32_t>(h.h1 >> 32);
  const uint32_t f1 = static_cast<uint32_t>(h.h1);
  const uint32_t f2 = static_cast<uint32_t>(h.h2);
  const Displacement d = displacements[g % displacements.size()];
  // Unsigned 32-bit arithmetic that wraps, as the generator computed it.
  const uint32_t mixed = d.d2 + f1 * d.d1 + f2;
  return static_cast<uint32_t>(mixed % static_cast<uint32_t>(entry_count));
}

std::optional<std::string_view> AssetTable::stored(std::string_view key) const {
  if (entries.empty() || displacements.empty()) return std::nullopt;
  const AssetEntry& e = entries[perfect_hash_index(key, hash_key, displacements, entries.size())];
  // A key that is not in the table still hashes to some slot, so without this comparison it would
  // return another file's bytes.
  if (e.key != key) return std::nullopt;
  // The view points straight into the blob; nothing is copied or decompressed.
  return std::string_view(reinterpret_cast<const char*>(blob) + e.offset, e.size);
}

std::optional<std::vector<uint8_t>> AssetTable::lookup(std::string_view key) const {
  auto s = stored(key);
  if (!s) return std::nullopt;
  return brotli_decompress(*s);
}

std::optional<std::vector<uint8_t>> brotli_decompress(std::string_view stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<uint8_t> out;
  size_t avail_in = stream.size();
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(stream.data());
  std::array<uint8_t, 64 * 1024> chunk{};
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t avail_out = chunk.size();
    uint8_t* next_out = chunk.data();
    // Each pass offers a whole empty chunk, and the decoder moves next_out past what it wrote. A
    // truncated stream makes it ask for more input, which ends the loop and counts as incomplete.
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), chunk.data(), next_out);
  }
  // Anything but a finished stream with no input left over is a broken file.
  const bool complete = r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  // Freed before the result is judged, so both returns below leave no decoder behind.
  BrotliDecoderDestroyInstance(state);
  if (!complete) return std::nullopt;
  return out;
}

namespace {
// "/about" gives "/about", "/about.html", "/about/index.html" and "/index.html", in the order they
// are tried.
std::array<std::string, 4> request_candidates(std::string_view request_path) {
  std::string key = request_key(request_path);
  return {key, key + ".html", key + "/index.html", std::string("/index.html")};
}
}  // namespace

std::optional<ResolvedAsset> resolve_request(const AssetTable& table, std::string_view request_path) {
  for (std::string& candidate : request_candidates(request_path)) {
    // A stream that does not decode counts as not found, so the search goes on to the next
    // candidate.
    if (auto bytes = table.lookup(candidate)) return ResolvedAsset{std::move(candidate), std::move(*bytes)};
  }
  return std::nullopt;
}

bool shows_window_page(const AssetTable& table, std::string_view origin, std::string_view uri, std::string_view page) {
  if (!uri.starts_with(origin)) return false;
  const std::string_view path = uri.substr(origin.size());
  // tallyhub://application… is another origin, not a path of this one.
  if (!path.empty() && path.front() != '/' && path.front() != '?' && path.front() != '#') return false;
  for (const std::string& candidate : request_candidates(path)) {
    // The first stored candidate decides, whether it matches or not. For the page "index.html",
    // "/" matches through the last candidate, while "/splashscreen" stops at "/splashscreen.html"
    // and is refused. The size test allows just the leading slash besides the page name.
    if (table.stored(candidate)) return candidate.size() == page.size() + 1 && candidate.ends_with(page);
  }
  return false;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string request_key(std::string_view uri_path) {
  // find gives the largest size_t when nothing is found, so min picks whichever mark comes first,
  // or the whole text. Cutting comes before decoding, so an encoded %3F stays in the key as "?".
  uri_path = uri_path.substr(0, std::min(uri_path.find('?'), uri_path.find('#')));
  std::string key;
  key.reserve(uri_path.size() + 1);
  if (uri_path.empty() || uri_path.front() != '/') key.push_back('/');
  for (size_t i = 0; i < uri_path.size(); ++i) {
    // Decoding is a single pass: "%41" becomes "A", "%2541" becomes "%41", and a "%" without two
    // hex digits after it is copied as it is.
    if (uri_path[i] == '%' && i + 2 < uri_path.size() && hex_value(uri_path[i + 1]) >= 0 &&
        hex_value(uri_path[i + 2]) >= 0) {
      key.push_back(static_cast<char>(hex_value(uri_path[i + 1]) * 16 + hex_value(uri_path[i + 2])));
      i += 2;
    } else {
      key.push_back(uri_path[i]);
    }
  }
  return key;
}

std::string_view mime_type(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".htm", "text/html"},
      {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"},
      {".map", "application/json"},  {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain"},        {".md", "text/markdown"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},       {".gif", "image/gif"},
      {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
      {".woff", "font/woff"},        {".ttf", "font/ttf"},
      {".otf", "font/otf"},          {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},         {".ogg", "audio/ogg"},
      {".wasm", "application/wasm"},
  };
  const size_t slash = key.rfind('/');
  const size_t dot = key.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/file" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  // Lower-cased in a copy, so "/A.PNG" finds ".png"; the returned view refers to a literal and
  // does not depend on the key.
  std::string ext(key.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

std::string content_type(std::string_view key) {
  std::string type(mime_type(key));
  // JSON, SVG and the manifest are text too, though their types lack the "text/" prefix.
  const bool text = type.starts_with("text/") || type == "application/json" || type == "image/svg+xml" ||
                    type == "application/manifest+json";
  if (text) type += "; charset=utf-8";
  return type;
}

}  // namespace tallyhub::shell
