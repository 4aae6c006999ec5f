/*
 * Finds, checks and installs a new version of the running program. Updater::check fetches a
 * manifest through https_get and read_manifest turns it into an offer, or into nothing when no
 * newer version applies. Updater::download_and_install streams the package to a temporary file
 * while hashing it, verifies signature and signed release, unpacks into a second temporary file
 * and renames that over the executable. The order matters: no step reads the package back before
 * the signature check has passed. Failures travel up as Err values holding the sentence to show.
 */
#include "shell/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>

namespace tallyhub::shell {

using commands::json;

const std::string kNoUpdateSetUpText =
    "این نسخه از برنامه برای به‌روزرسانی خودکار راه‌اندازی نشده است (کلید امضای بسته‌های "
    "به‌روزرسانی در آن نیست)؛ تلاش دوباره کمکی نمی‌کند";

const std::string kUpdateThroughPackageManagerText =
    "پوشه برنامه قابل نوشتن نیست؛ این نسخه با مدیر بسته‌های سیستم نصب شده و به‌روزرسانی آن هم باید از "
    "راه "
    "مدیر بسته‌های سیستم انجام شود.";

namespace {

const std::string kInsecureEndpoint = "نشانی سرور به‌روزرسانی باید امن (https) باشد";
const std::string kNoEndpoint = "نشانی سرور به‌روزرسانی تنظیم نشده است";
// Another name for the public sentence, so reading the settings and installing refuse a missing
// key with the same text.
const std::string& kNoKey = kNoUpdateSetUpText;
const std::string kBadManifest = "فایل انتشار به‌روزرسانی نامعتبر است";
const std::string kBadVersion = "نسخه فایل انتشار به‌روزرسانی نامعتبر است";
const std::string kNoEntry =
    "فایل انتشار به‌روزرسانی بسته‌ای برای این سیستم ندارد";
const std::string kNoUrl = "فایل انتشار به‌روزرسانی نشانی بسته (url) را ندارد";
const std::string kNoSignature =
    "فایل انتشار به‌روزرسانی امضای بسته (signature) را ندارد";
const std::string kTimedOut = "سرور به‌روزرسانی در زمان مقرر پاسخ نداد";
const std::string kBadCertificate = "گواهی امنیتی سرور به‌روزرسانی معتبر نیست";
const std::string kNoConnection = "ارتباط با سرور به‌روزرسانی برقرار نشد";
const std::string kTooManyRedirects =
    "سرور به‌روزرسانی بیش از اندازه به نشانی دیگری فرستاد";
const std::string kTooLarge = "پاسخ سرور به‌روزرسانی بیش از اندازه بزرگ است";
const std::string kBrokenPackage = "بسته به‌روزرسانی خراب است";
const std::string kWriteFailed = "نوشتن نسخه جدید برنامه ناموفق بود";
const std::string kNoExecutable = "فایل اجرایی برنامه پیدا نشد";
const std::string kNotForThisOffer = "بسته به‌روزرسانی برای نسخه ";
const std::string kNotForThisOfferEnd = " امضا نشده است";
const std::string kSignedNotNewer =
    "نسخه امضاشده بسته به‌روزرسانی از نسخه در حال اجرا جدیدتر نیست";
const std::string kSignedPreRelease =
    "بسته به‌روزرسانی یک پیش‌انتشار است و روی نسخه پایدار نصب نمی‌شود";

// Both prefixes name the temporary files and also select the leftovers that the next install
// deletes. Files made under an older prefix would no longer be cleaned up after a change here.
constexpr std::string_view kPackagePrefix = ".tallyhub-update-";
constexpr std::string_view kProgramPrefix = ".tallyhub-new-";
// 1 << 20 is 1048576 bytes, so an endless or huge manifest is cut off before it fills memory.
constexpr uint64_t kMaxManifestBytes = 1u << 20;
constexpr long kMaxRedirects = 5;
// The decompressed program; far above its real size, well below filling a disk.
constexpr uint64_t kMaxProgramBytes = 1ull << 30;

// Leading zeros and any length pass here; callers that care about them or about overflow check
// that themselves.
bool numeric_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Compares ASCII ranges directly, so the locale cannot let other letters in. Refusing empty text
// is what rejects doubled or trailing dots after split.
bool valid_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

// Gives one part more than there are separators and keeps empty ones: "1..2" becomes "1", "" and
// "2", and empty text gives one empty part. The parts are views into `s` and are valid only as
// long as its text is.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool starts_with_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold for non-ASCII bytes.
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

// Transfers may start on several threads, and the global setup must be finished before any of them
// makes a handle; call_once makes late callers wait for it.
void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns a file descriptor and, until released, the file's name (removed on failure).
class TempFile {
 public:
  TempFile() = default;
  // A copy would close the same descriptor and remove the same name a second time.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // errno is left as mkstemp set it.
  bool create(const std::filesystem::path& dir, std::string_view prefix) {
    // The six X characters are replaced in place by mkostemp, so the name must be a writable
    // string and is stored only after success. A failed create leaves nothing for the destructor
    // to remove.
    std::string name = (dir / (std::string(prefix) + "XXXXXX")).string();
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile. The file begins readable
    // and writable by its owner only, which is why the install sets the mode later.
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    path_ = name;
    return true;
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The descriptor is forgotten before closing, so the destructor cannot close a number that has
  // since been reused. The result counts because some file systems report a failed write only at
  // close. Call it only while a descriptor is held.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  void release() { path_.clear(); }

 private:
  int fd_ = -1;
  std::string path_;
};

// One write may take only part of the data, so the loop advances by what was accepted until
// nothing is left. A signal that interrupts a write before any byte is taken only causes another
// try.
bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Inflates one gzip member from `in` into `out`; anything after it is refused.
Result<void> gunzip(int in, int out) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib accept the gzip format only and check its trailer, so
  // Z_STREAM_END also means that checksum and length matched.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return Err{kBrokenPackage};
  std::array<uint8_t, 1 << 16> input{}, output{};
  uint64_t total = 0;
  int status = Z_OK;
  bool ok = true;
  while (ok && status != Z_STREAM_END) {
    // Reading starts at the descriptor's current position, so the caller must have moved it to the
    // start of the package.
    const ssize_t n = ::read(in, input.data(), input.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;  // ended before the stream did
      break;
    }
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(n);
    // One block of input can expand to many blocks of output, so inflate is called with an emptied
    // output buffer until the input is used up or the stream ends.
    while (z.avail_in > 0 && status != Z_STREAM_END) {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      status = inflate(&z, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) {
        ok = false;
        break;
      }
      // The part of the buffer that was filled: with 15536 of 65536 bytes still free, 50000 were
      // produced.
      const size_t produced = output.size() - z.avail_out;
      total += produced;
      // The limit is tested before the write, so a small package that expands enormously never
      // puts more than kMaxProgramBytes on disk.
      if (total > kMaxProgramBytes || !write_all(out, output.data(), produced)) {
        ok = false;
        break;
      }
    }
    // Input left in the buffer after the stream's end is trailing data; the one-byte read below
    // finds the same when the stream ended exactly at the end of a block.
    if (status == Z_STREAM_END && z.avail_in > 0) ok = false;
  }
  if (ok) {
    uint8_t extra = 0;
    if (::read(in, &extra, 1) != 0) ok = false;
  }
  inflateEnd(&z);
  // A valid stream that unpacks to nothing is refused too, or an empty file would replace the
  // program.
  if (!ok || total == 0) return Err{kBrokenPackage};
  return tallyhub::ok();
}

// What the running build may be offered: a newer version, and a pre-release only to a build
// that is itself one (a stable installation stays on stable releases).
bool offers_to(const Version& offered, const Version& running) {
  // 2.0.0-beta.1 ranks above a running 1.9.0 but is still refused here, while a running
  // 2.0.0-beta.1 may move on to 2.0.0.
  if (!offered.pre_release.empty() && running.pre_release.empty()) return false;
  return compare_versions(offered, running) > 0;
}

// The last segment of the package's address, without its query or fragment.
std::string_view file_name_of(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  // Without any slash rfind gives npos, and adding 1 wraps to 0, so the whole text is kept.
  return url.substr(url.rfind('/') + 1);
}

// A rename changes the directory, not the file, so syncing the file alone does not make the new
// name durable.
bool fsync_dir(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ::fsync(fd) == 0;
  ::close(fd);
  return done;
}

}  // namespace

// Cuts the text at its marks and checks each part: "1.2.3-rc.1+b5" gives the core "1.2.3", the
// pre-release parts "rc" and "1", and the build part "b5", which is checked and then dropped. Any
// deviation gives nullopt, never a partly filled version.
std::optional<Version> parse_version(std::string_view text) {
  // The first of either mark ends the core, so in "1.0.0+a-b" the hyphen belongs to the build part
  // and starts no pre-release.
  std::string_view core = text.substr(0, text.find_first_of("-+"));
  std::string_view rest = text.substr(core.size());
  auto parts = split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  Version v;
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < 3; ++i) {
    const auto p = parts[i];
    if (!numeric_identifier(p) || (p.size() > 1 && p[0] == '0')) return std::nullopt;
    // from_chars reports a number beyond 64 bits as an error, so an overlong field makes the
    // version invalid instead of wrapping to a small one.
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), *fields[i]);
    if (ec != std::errc() || end != p.data() + p.size()) return std::nullopt;
  }
  std::string_view pre, build;
  if (rest.starts_with('-')) {
    const size_t plus = rest.find('+');
    pre = rest.substr(1, plus == std::string_view::npos ? std::string_view::npos : plus - 1);
    rest = plus == std::string_view::npos ? std::string_view{} : rest.substr(plus);
    if (pre.empty()) return std::nullopt;
    for (auto id : split(pre, '.')) {
      // "rc.01" is refused but "rc.0a" is allowed. compare_versions depends on this, since it
      // takes the longer of two numbers as the larger.
      if (!valid_identifier(id) || (numeric_identifier(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      v.pre_release.emplace_back(id);
    }
  }
  if (rest.starts_with('+')) {
    build = rest.substr(1);
    if (build.empty()) return std::nullopt;
    for (auto id : split(build, '.'))
      if (!valid_identifier(id)) return std::nullopt;
    rest = {};
  }
  if (!rest.empty()) return std::nullopt;
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  // Compares instead of subtracting, because a difference of unsigned numbers would wrap around
  // rather than turn negative.
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty())
    return cmp(a.pre_release.empty() ? 1 : 0, b.pre_release.empty() ? 1 : 0);
  // The first differing part decides: "beta.2" ranks below "beta.11" because the number 2 has
  // fewer digits, though it would sort after it as text.
  for (size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    const bool xn = numeric_identifier(x), yn = numeric_identifier(y);
    if (xn && yn) {
      if (int c = cmp(x.size(), y.size())) return c;  // no leading zeros: longer is larger
      // Digit strings of equal length sort as text just as they do as numbers, so no conversion is
      // needed and none can overflow.
      if (int c = cmp(x, y)) return c;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numbers rank below words
    } else if (int c = cmp(x, y)) {
      return c;
    }
  }
  // All shared parts are equal, so the longer list ranks higher: "rc" comes before "rc.1".
  return cmp(a.pre_release.size(), b.pre_release.size());
}

// Has three outcomes: an error for a malformed manifest, an empty optional when nothing applies,
// or a complete offer. The version is judged before the package fields, so a manifest for the
// version already running is no error even if it lacks a package.
Result<std::optional<UpdateOffer>> read_manifest(std::string_view body, std::string_view current,
                                                 std::string_view target) {
  auto parsed = commands::parse_strict(body);
  if (!parsed || !parsed->is_object()) return Err{kBadManifest};
  const json& m = *parsed;
  // Absent and null both count as not given, while a value of another type is an error, so a
  // mistyped field is not taken for a missing one.
  auto text_field = [](const json& object, const char* key) -> Result<std::optional<std::string>> {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return Err{kBadManifest};
    return std::optional<std::string>{it->get<std::string>()};
  };

  auto version_text = text_field(m, "version");
  if (!version_text) return Err{version_text.error()};
  if (!*version_text) return Err{kBadVersion};
  auto offered = parse_version(**version_text);
  auto running = parse_version(current);
  if (!offered || !running) return Err{kBadVersion};
  if (!offers_to(*offered, *running)) return std::optional<UpdateOffer>{};

  UpdateOffer offer;
  offer.current_version = std::string(current);
  // The manifest's own spelling is kept, because check_signed_release compares it character by
  // character with the signed one, build metadata included.
  offer.version = **version_text;
  auto notes = text_field(m, "notes");
  auto date = text_field(m, "pub_date");
  if (!notes || !date) return Err{kBadManifest};
  offer.body = notes->value_or("");
  offer.date = *date;

  // The platform's own entry wins; the top-level form serves every platform.
  const json* entry = nullptr;
  auto platforms = m.find("platforms");
  if (platforms != m.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return Err{kBadManifest};
    auto it = platforms->find(std::string(target));
    if (it != platforms->end()) {
      if (!it->is_object()) return Err{kBadManifest};
      entry = &*it;
    }
  }
  if (!entry) {
    // With just one of the two present, the top-level form is still used, so the error below can
    // name the field that is missing.
    if (!m.contains("url") && !m.contains("signature")) return Err{kNoEntry};
    entry = &m;
  }
  // Both fields come from the same entry; a platform entry without a signature is not completed
  // from the top level.
  auto url = text_field(*entry, "url");
  auto signature = text_field(*entry, "signature");
  if (!url || !signature) return Err{kBadManifest};
  if (!*url || (*url)->empty()) return Err{kNoUrl};
  if (!*signature || (*signature)->empty()) return Err{kNoSignature};
  if (!starts_with_https(**url)) return Err{kInsecureEndpoint};
  offer.url = **url;
  offer.signature = **signature;
  return std::optional<UpdateOffer>{std::move(offer)};
}

Result<void> check_signed_release(std::string_view trusted_comment, const UpdateOffer& offer) {
  // An empty optional never equals a string, so a missing field fails the comparison below just as
  // a wrong one does, and `version` surely holds a value afterwards.
  std::optional<std::string_view> version, file;
  bool repeated = false;
  size_t at = 0;
  while (at < trusted_comment.size()) {
    // The last field has no separator after it; min turns the npos into the end of the text. Two
    // separators in a row give an empty field, which matches neither name.
    const size_t end = std::min(trusted_comment.find_first_of(" \t", at), trusted_comment.size());
    const std::string_view field = trusted_comment.substr(at, end - at);
    at = end + 1;
    auto take = [&](std::string_view name, std::optional<std::string_view>& slot) {
      if (!field.starts_with(name)) return;
      // A second occurrence counts as repeated even when its value is the same.
      repeated = repeated || slot.has_value();
      slot = field.substr(name.size());
    };
    take("version:", version);
    take("file:", file);
  }
  // A comment that names two versions names none we could trust.
  if (repeated || version != offer.version || file != file_name_of(offer.url))
    return Err{kNotForThisOffer + offer.version + kNotForThisOfferEnd};
  // The offer itself was judged when the manifest was read; the signed version is judged again,
  // since only the signature speaks for the release.
  auto signed_version = parse_version(*version);
  auto running = parse_version(offer.current_version);
  if (!signed_version || !running) return Err{kBadVersion};
  // The same rules as offers_to, applied one by one so that each refusal has its own sentence.
  if (!signed_version->pre_release.empty() && running->pre_release.empty()) return Err{kSignedPreRelease};
  if (compare_versions(*signed_version, *running) <= 0) return Err{kSignedNotNewer};
  return ok();
}

Result<void> https_get(const std::string& url, const TransferLimits& limits,
                       const std::function<void(std::optional<uint64_t>)>& on_start,
                       const std::function<bool(std::span<const uint8_t>)>& on_piece) {
  if (!starts_with_https(url)) return Err{kInsecureEndpoint};
  init_curl();
  // Carries the state through curl's single user pointer. It holds references to the arguments,
  // which is enough because curl_easy_perform returns before they go out of scope.
  struct Transfer {
    CURL* curl;
    const TransferLimits& limits;
    const std::function<void(std::optional<uint64_t>)>& on_start;
    const std::function<bool(std::span<const uint8_t>)>& on_piece;
    bool started = false;
    bool too_large = false;
    uint64_t received = 0;
    // Runs on the first piece, when the final answer's headers are known; later calls do nothing.
    // curl reports -1 for an unknown length, which becomes an empty optional.
    void start() {
      if (started) return;
      started = true;
      curl_off_t length = -1;
      curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      on_start(length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt);
    }
  };
  CURL* curl = curl_easy_init();
  if (!curl) return Err{kNoConnection};
  Transfer t{curl, limits, on_start, on_piece};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects have their own protocol list, so a server cannot send the transfer on to plain http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to name the host that was asked; a valid certificate for
  // another host fails.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // The TLS library's usual variables name another trust store (a test authority, a company
  // proxy's); verification itself is never turned off.
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    // The first variable that is set and not empty wins, so CURL_CA_BUNDLE goes before
    // SSL_CERT_FILE.
    const char* file = std::getenv(name);
    if (file && *file) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, file);
      break;
    }
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
  // Transfers run on worker threads, where curl's signal-based timeouts could disturb the rest of
  // the process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Makes a status of 400 or above a failure, so an error page is not taken for a manifest or a
  // package.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "tallyhub-updater");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  if (limits.total_timeout.count() > 0)
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
  // Stops early when the announced length is too large; the count in the write callback covers
  // answers that announce none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* tr = static_cast<Transfer*>(user);
        const size_t n = size * count;
        tr->start();
        tr->received += n;
        // Tested before the piece is handed on, so the receiver never gets more than max_bytes in
        // total.
        if (tr->received > tr->limits.max_bytes) {
          tr->too_large = true;
          // Returning fewer bytes than were offered makes curl stop with CURLE_WRITE_ERROR; the
          // flag tells this case from a receiver that asked to stop.
          return 0;
        }
        if (!tr->on_piece({reinterpret_cast<const uint8_t*>(data), n})) return 0;
        return n;
      });

  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) t.start();  // an empty answer still starts and ends
  long status = 0;
  // The status must be read before the cleanup, which frees the handle.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  switch (code) {
    case CURLE_OK:
      return ok();
    case CURLE_OPERATION_TIMEDOUT:
      return Err{kTimedOut};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
      return Err{kBadCertificate};
    // A redirect to an address that is not https also ends here.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Err{kInsecureEndpoint};
    case CURLE_FILESIZE_EXCEEDED:
      return Err{kTooLarge};
    case CURLE_TOO_MANY_REDIRECTS:
      return Err{kTooManyRedirects};
    case CURLE_WRITE_ERROR:
      return Err{t.too_large ? kTooLarge : kWriteFailed};
    case CURLE_HTTP_RETURNED_ERROR:
      return Err{"سرور به‌روزرسانی پاسخ " + std::to_string(status) + " داد"};
    default:
      return Err{kNoConnection};
  }
}

// Entries of the wrong type are skipped, so a list without any string counts as no endpoint. A
// missing endpoint is reported before a missing key.
Result<UpdaterSettings> read_updater_settings(const json& plugin_settings) {
  UpdaterSettings s;
  auto endpoints = plugin_settings.find("endpoints");
  if (endpoints != plugin_settings.end() && endpoints->is_array())
    for (const auto& e : *endpoints)
      if (e.is_string()) s.endpoints.push_back(e.get<std::string>());
  auto pubkey = plugin_settings.find("pubkey");
  if (pubkey != plugin_settings.end() && pubkey->is_string()) s.pubkey = pubkey->get<std::string>();
  if (s.endpoints.empty()) return Err{kNoEndpoint};
  if (s.pubkey.empty()) return Err{kNoKey};
  // Never fall back to plain transport, not even for one of several addresses.
  for (const auto& e : s.endpoints)
    if (!starts_with_https(e)) return Err{kInsecureEndpoint};
  return s;
}

Updater::Updater(UpdaterSettings settings, std::string current_version, std::filesystem::path executable)
    : settings_(std::move(settings)),
      current_version_(std::move(current_version)),
      executable_(std::move(executable)) {}

Result<std::optional<UpdateOffer>> Updater::check(std::chrono::milliseconds timeout) const {
  if (settings_.endpoints.empty()) return Err{kNoEndpoint};
  TransferLimits limits;
  // The bound holds for each address separately: with two silent servers and 30000 ms, the answer
  // can take about 60 seconds.
  limits.connect_timeout = timeout;
  limits.total_timeout = timeout;
  limits.max_bytes = kMaxManifestBytes;
  std::optional<std::string> failure;
  // The next address is asked only when one cannot be reached; a bad manifest is final.
  for (const auto& endpoint : settings_.endpoints) {
    // Fresh for each address, so the start of a broken answer is not joined to the next server's.
    std::string body;
    auto got = https_get(
        endpoint, limits, [](std::optional<uint64_t>) {},
        [&](std::span<const uint8_t> piece) {
          body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
          return true;
        });
    if (!got) {
      // Overwritten on each failure, so when no address works the caller sees the error of the
      // last one.
      failure = got.error();
      continue;
    }
    return read_manifest(body, current_version_);
  }
  return Err{failure.value_or(kNoConnection)};
}

Result<void> Updater::download_and_install(const UpdateOffer& offer, const UpdateEventSink& events) const {
  if (settings_.pubkey.empty()) return Err{kNoKey};
  // The key is read before anything is fetched, so an unusable one costs no download.
  auto key = read_minisign_key(settings_.pubkey);
  if (!key) return Err{key.error()};

  struct stat target {};
  // The mode found here is given to the new program later, so it keeps the permissions of the old
  // one.
  if (::stat(executable_.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return Err{kNoExecutable};
  const std::filesystem::path dir = executable_.parent_path();

  // What an install that was killed part-way left behind (the program runs once per user).
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // This would also delete the files of an install still under way in the same folder, so
    // callers must not let two overlap. A failed removal is ignored, as the new files get names of
    // their own.
    if (name.starts_with(kPackagePrefix) || name.starts_with(kProgramPrefix)) std::filesystem::remove(entry.path(), ec);
  }

  // Beside the executable, so the final rename stays on one file system and replaces it in one
  // step. A folder we cannot write belongs to the system's packages: nothing is downloaded.
  TempFile package;
  if (!package.create(dir, kPackagePrefix)) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) return Err{kUpdateThroughPackageManagerText};
    return Err{kWriteFailed};
  }

  // Fed with the same pieces that go to the file, so the package need not be read again for its
  // hash.
  PackageHasher hasher;
  bool write_failed = false;
  uint64_t pending = 0;
  auto last_report = std::chrono::steady_clock::now();
  // Pieces are reported together, about every 64 KiB or 100 ms, so a large package does not
  // flood the page; the counts still add up to the bytes received.
  auto report = [&](bool force) {
    const auto now = std::chrono::steady_clock::now();
    // 40000 bytes after 50 ms wait, while 70000 are sent at once. Nothing pending sends nothing,
    // even when forced, so the page gets no empty progress event.
    if (pending == 0 || (!force && pending < 65536 && now - last_report < std::chrono::milliseconds(100))) return;
    events(json{{"event", "Progress"}, {"data", {{"chunkLength", pending}}}});
    pending = 0;
    last_report = now;
  };
  auto got = https_get(
      offer.url, download_limits,
      [&](std::optional<uint64_t> length) {
        events(json{{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
      },
      [&](std::span<const uint8_t> piece) {
        hasher.update(piece);
        if (!write_all(package.fd(), piece.data(), piece.size())) {
          write_failed = true;
          return false;
        }
        pending += piece.size();
        report(false);
        return true;
      });
  if (write_failed) return Err{kWriteFailed};
  if (!got) return got;
  // Sends the rest that was below both thresholds, so the counts are complete before Finished.
  report(true);
  // Marks the end of the download only; the checks and the replacement below can still fail.
  events(json{{"event", "Finished"}});

  // Nothing of the download is opened before its signature holds, and before it names the very
  // release offered: a validly signed older package must not roll the program back.
  auto trusted = verify_minisign(*key, hasher.finish(), offer.signature);
  if (!trusted) return std::move(trusted).failure();
  if (auto meant = check_signed_release(*trusted, offer); !meant) return meant;

  TempFile program;
  if (!program.create(dir, kProgramPrefix)) return Err{kWriteFailed};
  // Writing left the position at the end of the package, and gunzip would find nothing to read
  // there.
  if (::lseek(package.fd(), 0, SEEK_SET) != 0) return Err{kWriteFailed};
  if (auto unpacked = gunzip(package.fd(), program.fd()); !unpacked) return unpacked;
  // The contents are synced before the rename; otherwise a crash could leave the program's name on
  // a file whose data never reached the disk.
  if (::fchmod(program.fd(), target.st_mode & 07777) != 0 || ::fsync(program.fd()) != 0 || !program.close())
    return Err{kWriteFailed};
  // The running process keeps the old file open under its inode, so it can go on working while new
  // starts get the new one.
  if (::rename(program.path().c_str(), executable_.c_str()) != 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) return Err{kUpdateThroughPackageManagerText};
    return Err{kWriteFailed};
  }
  // The temporary name is gone after the rename, so the destructor has nothing left to remove.
  program.release();
  // The rename itself must survive a power cut.
  (void)fsync_dir(dir);
  return ok();
}

std::filesystem::path running_executable() {
  std::error_code ec;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // The link itself still opens the program when its target cannot be read.
  if (ec) return "/proc/self/exe";
  // Once replaced, the link names the old file with this mark after it.
  constexpr std::string_view deleted = " (deleted)";
  // "/opt/app/tool (deleted)" becomes "/opt/app/tool", where the new program now lies, so a second
  // update in the same run still finds its target.
  if (self.ends_with(deleted)) self.resize(self.size() - deleted.size());
  return self;
}

}  // namespace tallyhub::shell
