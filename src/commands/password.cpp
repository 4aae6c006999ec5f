// The settings passcode. New passcodes are kept as salted Argon2id strings; the older form, the
// tagged SHA-256 digest in 64 lower-case hex digits (still found in restored backups), verifies
// too and is replaced by the new form once the passcode has been entered right.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/modules.hpp"
#include "commands/unicode_trim.hpp"

namespace tallyhub::commands {

namespace {

// The domain tag of the older digest form.
constexpr std::string_view kPasscodeDigestTag{"ZEBU_MOLD_CONFIQ_PINLOCKHSH_V7\0", 31};

bool sodium_ready();

// Hashes the tag, then each part as an 8-byte length followed by its bytes. The lengths keep the
// borders between parts in the digest, so "ab", "c" and "a", "bc" give different results. Stored
// digests depend on this exact layout, so any change to it stops them from verifying.
std::string tagged_sha256_hex(std::string_view tag, const std::vector<std::string_view>& parts) {
  if (!sodium_ready()) return {};  // matches no stored digest
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  auto update = [&](const void* data, size_t size) {
    crypto_hash_sha256_update(&state, static_cast<const unsigned char*>(data), size);
  };
  // The tag goes in without a length; its explicit size of 31 takes in the closing NUL byte.
  update(tag.data(), tag.size());
  for (std::string_view part : parts) {
    std::array<unsigned char, 8> length{};
    uint64_t n = part.size();
    // Writes the length with the highest byte first: a six-byte passcode gives seven zero bytes
    // and then 06, and 300 would end in 01 2c.
    for (int i = 7; i >= 0; --i, n >>= 8) length[static_cast<size_t>(i)] = static_cast<unsigned char>(n & 0xff);
    update(length.data(), length.size());
    update(part.data(), part.size());
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  // sodium_bin2hex also writes a closing NUL, so the buffer holds 65 characters while the returned
  // string keeps 64.
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

// Tells the two stored forms apart by shape alone. An Argon2id string starts with '$', which is no
// hex digit, so it cannot be taken for a digest.
bool is_legacy_digest(std::string_view stored) {
  if (stored.size() != 64) return false;
  for (char ch : stored)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
}

bool sodium_ready() {
  // sodium_init answers 1 when the library was already set up, hence the test for >= 0. The static
  // runs it once, and the outcome then holds for the life of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The salt is random, so hashing the same passcode twice gives two different strings; compare
// through passcode_matches, not by equality. The string carries its salt and cost limits, so
// verifying needs nothing else stored.
Result<std::string> hash_passcode(std::string_view passcode) {
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (!sodium_ready() || crypto_pwhash_str(out.data(), passcode.data(), passcode.size(),
                                           crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return Err{"ساختن رمز عبور ناموفق بود: حافظه کافی نیست"};
  return std::string(out.data());
}

// YesLegacy is a success too; it also tells verify_settings_password that the stored value is due
// for replacement.
enum class Match { No, Yes, YesLegacy };

Match passcode_matches(const std::string& stored, std::string_view entered) {
  if (is_legacy_digest(stored)) {
    const std::string digest = tagged_sha256_hex(kPasscodeDigestTag, {entered});
    return sodium_memcmp(digest.data(), stored.data(), digest.size()) == 0 ? Match::YesLegacy : Match::No;
  }
  if (!sodium_ready()) return Match::No;
  // Verification reads the salt and limits out of the stored string, which it expects to end in
  // NUL, hence c_str().
  return crypto_pwhash_str_verify(stored.c_str(), entered.data(), entered.size()) == 0 ? Match::Yes : Match::No;
}

// The stored passcode (trimmed), nothing when none is set, or the database's own text.
Result<std::optional<std::string>> load_settings_password_hash(const std::filesystem::path& db_path) {
  TH_TRY(db::Connection conn, db::open_connection(db_path));
  TH_TRY(db::Statement st, conn.prepare("SELECT value FROM club_settings WHERE key = 'settings_password_hash'"));
  TH_TRY(bool row, st.step());
  if (!row) return std::optional<std::string>{};
  // Trimmed before use because is_legacy_digest wants exactly 64 characters, and one stray blank
  // would send an older digest to the Argon2id check.
  std::string value(trim_white_space(st.text(0)));
  // A blank value counts as no passcode, the same as a missing row.
  if (value.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(value)};
}

Result<void> store_hash(const db::Connection& conn, const std::string& hash) {
  TH_TRY(db::Statement st, conn.prepare("INSERT INTO club_settings(key, value) VALUES ('settings_password_hash', ?1) "
                                        "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  return st.bind(1, hash).run();
}

// Replaces an older digest by the new form; only if it is still the stored value, and a failure
// leaves the older (still valid) digest in place.
void upgrade_legacy_digest(const std::filesystem::path& db_path, const std::string& legacy, std::string_view passcode) {
  // Hashing comes before the connection is opened, so the slow step holds no database handle.
  auto hash = hash_passcode(passcode);
  if (!hash) return;
  auto conn = db::open_connection(db_path);
  if (!conn) return;
  auto st =
      conn->prepare("UPDATE club_settings SET value = ?1 WHERE key = 'settings_password_hash' AND trim(value) = ?2");
  if (st) (void)st->bind_all(*hash, legacy).run();
}

// The size counts bytes, so six Persian digits, two bytes each in UTF-8, measure 12 and are
// refused.
bool is_six_ascii_digits(std::string_view code) {
  if (code.size() != 6) return false;
  for (char ch : code)
    if (ch < '0' || ch > '9') return false;
  return true;
}

Result<void> set_settings_password(const db::Database& database, const std::string& current,
                                   const std::string& requested) {
  TH_TRY(std::optional<std::string> stored, load_settings_password_hash(database.db_path));
  if (stored) {
    std::string_view entered = trim_white_space(current);
    // Reached only when a passcode is set; without one, `current` is not looked at. An older
    // digest is accepted as well and needs no upgrade here, since the row is about to be replaced
    // or deleted.
    if (entered.empty() || passcode_matches(*stored, entered) == Match::No) return Err{"رمز عبور فعلی نادرست است"};
  }
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  std::string_view passcode = trim_white_space(requested);
  // A blank new passcode means removal, so this test has to come before the six-digit rule, which
  // would refuse it.
  if (passcode.empty()) {
    auto removed = conn.exec("DELETE FROM club_settings WHERE key = 'settings_password_hash'");
    if (!removed) return Err{db::error_with_context("حذف رمز عبور ناموفق بود", removed.error())};
    return ok();
  }
  // The six-digit rule applies to new passcodes alone; verification does not test it, so a stored
  // passcode of another shape can still be entered.
  if (!is_six_ascii_digits(passcode)) return Err{"کد عبور باید دقیقاً 6 رقم عددی باشد"};
  auto hash = hash_passcode(passcode);
  // A failed hash and a failed write are folded into one result, so both get the same context
  // below.
  Result<void> stored_now = hash ? store_hash(conn, *hash) : Result<void>(Err{hash.error()});
  if (!stored_now) return Err{db::error_with_context("ذخیره رمز عبور ناموفق بود", stored_now.error())};
  return ok();
}

Result<bool> verify_settings_password(const db::Database& database, const std::string& password) {
  TH_TRY(std::optional<std::string> stored, load_settings_password_hash(database.db_path));
  // With no passcode set, any entry passes, an empty one included.
  if (!stored) return true;
  std::string_view entered = trim_white_space(password);
  Match match = passcode_matches(*stored, entered);
  // The upgrade waits for a match because the plain passcode is needed to build the new form. Its
  // outcome is not reported, so the answer below depends on the match alone.
  if (match == Match::YesLegacy) upgrade_legacy_digest(database.db_path, *stored, entered);
  return match != Match::No;
}

struct PasswordStatus {
  bool has_password = false;
};
template <class Out>
void describe(Out& out, const PasswordStatus& s) {
  out("hasPassword", s.has_password);
}

// Answers just whether a passcode is set; the stored string stays on this side.
Result<PasswordStatus> get_settings_password_status(const db::Database& database) {
  TH_TRY(std::optional<std::string> stored, load_settings_password_hash(database.db_path));
  return PasswordStatus{stored.has_value()};
}

}  // namespace

// The two commands that may run the slow hash are registered with add_hash; the status command
// hashes nothing and uses add.
void register_password_commands(Registry& r) {
  r.add_hash("set_settings_password", [](const Call& c) -> Result<Reply> {
    const std::string current = c.args().optional_text("currentPassword").value_or("");
    // A missing newPassword reads as empty, which set_settings_password takes as a request to
    // remove the passcode.
    const std::string requested = c.args().optional_text("newPassword").value_or("");
    TH_TRY(db::Database database, c.database());
    return to_reply(set_settings_password(database, current, requested));
  });
  r.add_hash("verify_settings_password", [](const Call& c) -> Result<Reply> {
    const std::string password = c.args().text("password");
    TH_TRY(db::Database database, c.database());
    return to_reply(verify_settings_password(database, password));
  });
  r.add("get_settings_password_status", [](const Call& c) -> Result<Reply> {
    TH_TRY(db::Database database, c.database());
    return to_reply(get_settings_password_status(database));
  });
}

}  // namespace tallyhub::commands
