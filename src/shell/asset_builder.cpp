/*
 * Turns a list of files into one blob of brotli streams and a table in which each key has its own
 * slot, with no slot left empty. Contents are compressed first; then random hash keys are tried
 * until every bucket of keys finds a displacement pair that puts its keys on free slots. The slot
 * formula must stay equal to the one in perfect_hash_index, or lookups will miss.
 */
#include "shell/asset_builder.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>

#include "shell/siphash.hpp"

namespace tallyhub::shell {

namespace {
// The average bucket size aimed at: 12 files give (12 + 4) / 5 = 3 buckets, so 3 displacement
// pairs are stored.
constexpr size_t kKeysPerDisplacement = 5;

// Three parts of one 128-bit hash: g picks the bucket, while f1 and f2 place the key once the
// bucket's pair is known.
struct Hashed {
  uint32_t g, f1, f2;
};
}  // namespace

// The views point at the strings in entries, so they are rebuilt on each call; a new call also
// replaces the array that an earlier table refers to.
AssetTable BuiltTable::table() {
  views.clear();
  for (const auto& e : entries) views.push_back(AssetEntry{e.key, e.offset, e.size});
  return AssetTable{hash_key, displacements, views, reinterpret_cast<const unsigned char*>(blob.data())};
}

int brotli_quality_for(const std::string& key) {
  for (const char* ext : {".mp3", ".jpg", ".jpeg", ".png", ".webp", ".woff2", ".woff", ".gif"})
    if (key.ends_with(ext)) return 5;
  return BROTLI_MAX_QUALITY;
}

std::string brotli_compress(const std::string& bytes, int quality) {
  size_t out_size = BrotliEncoderMaxCompressedSize(bytes.size());
  // The bound is 0 when it would overflow size_t, so a size is guessed instead. From here out_size
  // is the capacity going in and the real length coming out.
  if (out_size == 0) out_size = bytes.size() + 1024;
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(out_size);
  return out;
}

BuiltTable build_asset_table(const std::vector<SourceFile>& files, uint64_t seed) {
  BuiltTable built;
  const size_t n = files.size();
  // With no files there would be no buckets and a modulo by zero below; the empty table simply
  // finds nothing.
  if (n == 0) return built;
  if (n > UINT32_MAX) throw std::runtime_error("too many files");

  // Distinct contents are stored once; identical files point at the same stream.
  std::map<std::string, std::pair<uint32_t, uint32_t>> stored_by_content;
  std::vector<std::pair<uint32_t, uint32_t>> location(n);
  for (size_t i = 0; i < n; ++i) {
    auto [it, fresh] = stored_by_content.try_emplace(files[i].bytes);
    if (fresh) {
      std::string stream = brotli_compress(files[i].bytes, brotli_quality_for(files[i].key));
      // Offsets and sizes are stored in 32 bits, so the limit is checked before the stream is
      // appended.
      if (built.blob.size() + stream.size() > UINT32_MAX) throw std::runtime_error("assets too large");
      it->second = {static_cast<uint32_t>(built.blob.size()), static_cast<uint32_t>(stream.size())};
      built.blob += stream;
    }
    location[i] = it->second;
  }

  const size_t buckets_count = (n + kKeysPerDisplacement - 1) / kKeysPerDisplacement;
  std::mt19937_64 rng(seed);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint64_t hash_key = rng();
    std::vector<Hashed> hashes(n);
    for (size_t i = 0; i < n; ++i) {
      Hash128 h = asset_hash(files[i].key, hash_key);
      hashes[i] = Hashed{static_cast<uint32_t>(h.h1 >> 32), static_cast<uint32_t>(h.h1), static_cast<uint32_t>(h.h2)};
    }
    std::vector<std::vector<size_t>> buckets(buckets_count);
    for (size_t i = 0; i < n; ++i) buckets[hashes[i].g % buckets_count].push_back(i);
    std::vector<size_t> order(buckets_count);
    std::iota(order.begin(), order.end(), 0);
    // The fullest buckets go first, while many slots are still free; the stable order keeps the
    // result the same for the same seed.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });

    std::vector<Displacement> displacements(buckets_count, Displacement{0, 0});
    std::vector<int64_t> slot_of(n, -1);  // slot → file index
    // Holds the number of the last try that touched each slot, so two keys of one bucket landing
    // together are noticed without clearing the array for every pair.
    std::vector<uint32_t> tried(n, 0);
    uint32_t generation = 0;
    bool failed = false;
    for (size_t b : order) {
      const auto& keys = buckets[b];
      bool placed = false;
      for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
          ++generation;
          bool fits = true;
          for (size_t k : keys) {
            // With n = 10, d1 = 2, d2 = 3, f1 = 7 and f2 = 5 the slot is (3 + 14 + 5) % 10 = 2.
            // Two equal keys would get the same slot for every pair, which is why keys must be
            // distinct.
            const uint32_t idx = (d2 + hashes[k].f1 * d1 + hashes[k].f2) % static_cast<uint32_t>(n);
            if (slot_of[idx] >= 0 || tried[idx] == generation) {
              fits = false;
              break;
            }
            tried[idx] = generation;
          }
          if (!fits) continue;
          for (size_t k : keys)
            slot_of[(d2 + hashes[k].f1 * d1 + hashes[k].f2) % static_cast<uint32_t>(n)] = static_cast<int64_t>(k);
          displacements[b] = Displacement{d1, d2};
          placed = true;
        }
      }
      if (!placed) {
        failed = true;
        break;
      }
    }
    // One bucket without a fitting pair spoils the whole attempt, so all keys are hashed again
    // under the next random key.
    if (failed) continue;

    built.hash_key = hash_key;
    built.displacements = std::move(displacements);
    built.entries.reserve(n);
    for (size_t slot = 0; slot < n; ++slot) {
      // No slot is still -1 here: n keys were placed on n different slots.
      const size_t f = static_cast<size_t>(slot_of[slot]);
      built.entries.push_back(BuiltEntry{files[f].key, location[f].first, location[f].second});
    }
    return built;
  }
  throw std::runtime_error("no perfect hash found for the asset keys");
}

}  // namespace tallyhub::shell
