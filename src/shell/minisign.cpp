/*
 * Turns the Base64 text of a minisign key file into a MinisignKey and judges a package by it. A
 * caller feeds the package through PackageHasher, takes the digest from finish, and passes it with
 * the key and the signature file's text to verify_minisign. Both files are Base64 inside Base64:
 * the outer layer gives text lines, and some of those lines are decoded again. Checks run from
 * format to key id to the two signatures, each stage with its own error text.
 */
#include "shell/minisign.hpp"

#include <optional>
#include <vector>

namespace tallyhub::shell {

namespace {

const std::string kKeyUnreadable = "کلید عمومی به‌روزرسانی خوانا نیست";
const std::string kSignatureUnreadable = "امضای بسته به‌روزرسانی خوانا نیست";
const std::string kPrehashOnly =
    "امضای بسته به‌روزرسانی باید از نوع پیش‌درهم‌سازی‌شده (ED) "
    "باشد";
const std::string kOtherKey = "بسته به‌روزرسانی با کلید دیگری امضا شده است";
const std::string kBadSignature = "امضای بسته به‌روزرسانی معتبر نیست";
const std::string kBadTrustedComment =
    "توضیح امضاشده بسته به‌روزرسانی دست‌کاری شده است";

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::optional<std::vector<uint8_t>> from_base64(std::string_view text) {
  // Rounds up past the decoded size: 56 characters give 45 bytes of room for the 42 they hold.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium stops at the first character it can't take and still reports
  // success, so the end must also be compared. With no characters to ignore, even a trailing line
  // break is refused.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// Lines ended by "\n" (a "\r" before it is dropped); the last line may lack its ending.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Text ending in a line break leaves nothing for another round, so "a\nb\n" gives two lines,
    // not three.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace

Result<MinisignKey> read_minisign_key(std::string_view settings_text) {
  if (sodium_init() < 0) return Err{kKeyUnreadable};
  auto file = from_base64(settings_text);
  if (!file) return Err{kKeyUnreadable};
  // The lines are views into this buffer, so it must outlive them.
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return Err{kKeyUnreadable};
  auto raw = from_base64(lines[1]);
  // 2 algorithm bytes, 8 of key id and 32 of key make 42. The size is tested before the bytes are
  // read.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return Err{kKeyUnreadable};
  MinisignKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

PackageHasher::PackageHasher() {
  // Idempotent; picks the fastest code for this processor. A failure shows in the verify.
  if (sodium_init() < 0) return;
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void PackageHasher::update(std::span<const uint8_t> bytes) {
  crypto_generichash_update(&state_, bytes.data(), bytes.size());
}

PackageDigest PackageHasher::finish() {
  PackageDigest digest{};
  // BLAKE2b mixes the output length into its start state, so this length must equal the one given
  // to init, 64.
  crypto_generichash_final(&state_, digest.data(), digest.size());
  return digest;
}

Result<std::string> verify_minisign(const MinisignKey& key, const PackageDigest& digest,
                                    std::string_view signature_text) {
  auto file = from_base64(signature_text);
  if (!file) return Err{kSignatureUnreadable};
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return Err{kSignatureUnreadable};
  auto sig = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  // 2 algorithm bytes, 8 of key id and 64 of signature make 74.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) return Err{kSignatureUnreadable};
  // "Ed" signs the whole file; we take only the prehashed form the release tool writes.
  if ((*sig)[0] != 'E' || (*sig)[1] != 'D') return Err{kPrehashOnly};
  // Neither signature covers the id, so a match proves nothing by itself; it only tells a
  // different key from a bad signature.
  if (!std::equal(key.id.begin(), key.id.end(), sig->begin() + 2)) return Err{kOtherKey};
  const uint8_t* signature = sig->data() + 10;
  if (crypto_sign_verify_detached(signature, digest.data(), digest.size(), key.key.data()) != 0)
    return Err{kBadSignature};
  // The trusted comment is signed together with the file's signature.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // prefix or line ending: a 10-byte comment makes a 74-byte message.
  std::vector<uint8_t> signed_comment(signature, signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0)
    return Err{kBadTrustedComment};
  return std::string(comment);
}

}  // namespace tallyhub::shell
