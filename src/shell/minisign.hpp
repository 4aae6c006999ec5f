#pragma once
// Minisign signatures as the update packages carry them: the prehashed form only (Ed25519 over
// the BLAKE2b-512 digest of the file), its key id checked against the trusted key, and the
// trusted comment's own signature checked too, so a comment cannot be swapped.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tallyhub::shell {

struct MinisignKey {
  std::array<uint8_t, 8> id{};
  std::array<uint8_t, 32> key{};
};

using PackageDigest = std::array<uint8_t, 64>;

// The key as the settings carry it: the Base64 text of the whole two-line public key file.
Result<MinisignKey> read_minisign_key(std::string_view settings_text);

// BLAKE2b-512 of a file read in pieces.
class PackageHasher {
 public:
  PackageHasher();
  void update(std::span<const uint8_t> bytes);
  PackageDigest finish();

 private:
  crypto_generichash_state state_{};
};

// `signature_text` is the Base64 text of the four-line signature file, as the manifest gives it.
// Gives the trusted comment once both signatures hold: only then may its text be believed.
Result<std::string> verify_minisign(const MinisignKey& key, const PackageDigest& digest,
                                    std::string_view signature_text);

}  // namespace tallyhub::shell
