#pragma once
// The front end compiled into the program: request path → one brotli stream per file, found
// through a minimal perfect hash (hash-and-displace) chosen when the table was generated.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhub::shell {

struct Displacement {
  uint32_t d1;
  uint32_t d2;
};

struct AssetEntry {
  std::string_view key;  // "/index.html", "/_app/immutable/…"
  uint32_t offset;       // of the stored stream in the blob
  uint32_t size;         // of the stored stream
};

// A view over constant data; copying it copies handles, never the bytes.
struct AssetTable {
  uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const AssetEntry> entries;
  const unsigned char* blob = nullptr;

  // The stored (compressed) bytes of a key, or nothing when the key is not in the map.
  std::optional<std::string_view> stored(std::string_view key) const;
  // The decompressed file; nothing for an unknown key or a stream that does not decode.
  std::optional<std::vector<uint8_t>> lookup(std::string_view key) const;
  size_t size() const { return entries.size(); }
};

// Index of the slot a key hashes to; the caller still compares the key.
uint32_t perfect_hash_index(std::string_view key, uint64_t hash_key, std::span<const Displacement> displacements,
                            size_t entry_count);

// Decodes one complete brotli stream; nothing when it is truncated or malformed.
std::optional<std::vector<uint8_t>> brotli_decompress(std::string_view stream);

struct ResolvedAsset {
  std::string key;
  std::vector<uint8_t> bytes;
};

// What the app scheme serves for a request path: the key itself, then with ".html", then with
// "/index.html" appended, then the main page, so hash routes always land on the application.
std::optional<ResolvedAsset> resolve_request(const AssetTable& table, std::string_view request_path);

// Whether a window whose page is `page` ("index.html") may show the address `uri`: it must be of
// the app's `origin` and answered with that very page (a hash route or a reload of it, never
// another page of the program, such as the splash page in the main window).
bool shows_window_page(const AssetTable& table, std::string_view origin, std::string_view uri, std::string_view page);

// The path part of an app-scheme address's path: query and fragment cut, %XX decoded, a leading "/".
std::string request_key(std::string_view uri_path);

// MIME type by file extension (application/octet-stream when unknown).
std::string_view mime_type(std::string_view key);
// The Content-Type to send: text types carry their UTF-8 charset.
std::string content_type(std::string_view key);

// The table generated from the front end's build output (defined in generated code).
AssetTable embedded_assets();

}  // namespace tallyhub::shell
