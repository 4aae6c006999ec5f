#pragma once
// The self-update of the installed program: the release manifest fetched over verified HTTPS,
// only a newer version offered, and the package (our executable, gzip-compressed) downloaded
// beside the running executable, checked against the build's minisign key, and renamed over
// it in one step. Blocking calls: the shell runs them on a worker thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/json.hpp"
#include "core/result.hpp"
#include "shell/minisign.hpp"

namespace tallyhub::shell {

// major.minor.patch, an optional pre-release part and build metadata (ignored in comparisons).
struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
};
std::optional<Version> parse_version(std::string_view text);
// Semantic-version precedence: <0, 0, >0.
int compare_versions(const Version& a, const Version& b);

// The manifest's key for the platform this program runs on.
inline constexpr std::string_view kUpdateTarget = "linux-x86_64";

struct UpdateOffer {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::string body;
  std::string url;
  std::string signature;
};

// Reads the manifest strictly; nothing when it offers no version newer than `current`.
Result<std::optional<UpdateOffer>> read_manifest(std::string_view body, std::string_view current,
                                                 std::string_view target = kUpdateTarget);

// The signed trusted comment must name the offered release: "version:<the manifest's version>"
// and "file:<the last segment of the package's address>", each once, among fields parted by
// blanks or tabs (others, such as minisign's own timestamp, are ignored); the signed version must
// be newer than the running one and, for a stable build, not a pre-release.
Result<void> check_signed_release(std::string_view trusted_comment, const UpdateOffer& offer);

struct TransferLimits {
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds total_timeout{0};  // 0: no bound on the whole transfer
  // A transfer slower than this many bytes per second for `low_speed_time` is given up.
  long low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{60};
  uint64_t max_bytes = 1ull << 30;
};

// One HTTPS GET: certificate and host always verified, https only (redirects too), a 2xx answer.
// `on_start` gets the announced length (if any) before the first piece; `on_piece` returns false
// to stop.
Result<void> https_get(const std::string& url, const TransferLimits& limits,
                       const std::function<void(std::optional<uint64_t>)>& on_start,
                       const std::function<bool(std::span<const uint8_t>)>& on_piece);

// The download's events as the page's channel receives them: Started {contentLength},
// Progress {chunkLength}, Finished.
using UpdateEventSink = std::function<void(const commands::json& event)>;

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};
// From the "updater" entry of the plugin settings.
Result<UpdaterSettings> read_updater_settings(const commands::json& plugin_settings);

// The sentence an install answers where the executable's folder cannot be written.
extern const std::string kUpdateThroughPackageManagerText;
// A build made without the key update packages are signed with can install nothing, so it asks
// no server either: every check and install says so, and no connection or later try changes it.
extern const std::string kNoUpdateSetUpText;

class Updater {
 public:
  Updater(UpdaterSettings settings, std::string current_version, std::filesystem::path executable);

  Result<std::optional<UpdateOffer>> check(std::chrono::milliseconds timeout) const;
  // Downloads, verifies, decompresses and replaces the executable; on failure it is untouched.
  Result<void> download_and_install(const UpdateOffer& offer, const UpdateEventSink& events) const;

  // Tests shorten the download's stall bound.
  TransferLimits download_limits;

 private:
  UpdaterSettings settings_;
  std::string current_version_;
  std::filesystem::path executable_;
};

// The running executable's path, also after an update has replaced the file it was started from.
std::filesystem::path running_executable();

}  // namespace tallyhub::shell
