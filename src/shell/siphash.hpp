#pragma once
// SipHash with a 128-bit result, the hash of the embedded asset map. The generator and the
// program must agree on it bit for bit, so both include this one definition.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tallyhub::shell {

struct Hash128 {
  uint64_t h1;
  uint64_t h2;
};

namespace detail {
constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
struct SipState {
  uint64_t v0, v1, v2, v3;
  constexpr void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};
}  // namespace detail

// SipHash-c-d in its 128-bit form over `data`, keyed with (k0, k1).
template <int C, int D>
constexpr Hash128 siphash128(std::string_view data, uint64_t k0, uint64_t k1) {
  detail::SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xee, k0 ^ 0x6c7967656e657261ULL,
                     k1 ^ 0x7465646279746573ULL};
  const size_t n = data.size();
  const size_t whole = n - n % 8;
  auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(data[i])); };
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m = 0;
    for (int j = 0; j < 8; ++j) m |= byte(i + j) << (8 * j);
    s.v3 ^= m;
    for (int r = 0; r < C; ++r) s.round();
    s.v0 ^= m;
  }
  uint64_t last = static_cast<uint64_t>(n & 0xff) << 56;
  for (size_t j = 0; j < n % 8; ++j) last |= byte(whole + j) << (8 * j);
  s.v3 ^= last;
  for (int r = 0; r < C; ++r) s.round();
  s.v0 ^= last;
  s.v2 ^= 0xee;
  for (int r = 0; r < D; ++r) s.round();
  const uint64_t h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  for (int r = 0; r < D; ++r) s.round();
  const uint64_t h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return Hash128{h1, h2};
}

// The map's own hash: SipHash-1-3, k0 = 0, k1 = the table's key.
constexpr Hash128 asset_hash(std::string_view key, uint64_t hash_key) { return siphash128<1, 3>(key, 0, hash_key); }

}  // namespace tallyhub::shell
