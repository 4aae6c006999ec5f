#pragma once
// Builds the embedded asset table from a set of files: one brotli stream per distinct content,
// and a hash key with displacement pairs that give every key a slot of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/assets.hpp"

namespace tallyhub::shell {

struct SourceFile {
  std::string key;    // "/index.html"
  std::string bytes;  // the file as it is
};

struct BuiltEntry {
  std::string key;
  uint32_t offset;
  uint32_t size;
};

// The generator's result; `table()` views it (keep the BuiltTable alive and unmoved meanwhile).
struct BuiltTable {
  uint64_t hash_key = 0;
  std::vector<Displacement> displacements;
  std::vector<BuiltEntry> entries;  // in slot order
  std::string blob;                 // the stored streams, identical files once
  std::vector<AssetEntry> views;

  AssetTable table();
};

// Brotli quality: text compresses well at the top setting; media files are compressed already.
int brotli_quality_for(const std::string& key);
std::string brotli_compress(const std::string& bytes, int quality);

// Keys must be distinct. `seed` makes the chosen hash key reproducible from build to build.
BuiltTable build_asset_table(const std::vector<SourceFile>& files, uint64_t seed = 0x7a11c0deULL);

}  // namespace tallyhub::shell
