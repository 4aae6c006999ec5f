/*
 * Tests the updater in layers: version comparison, manifest and settings reading work on text
 * alone, while the UpdaterNetwork tests run an Updater against a loopback HTTPS server and a small
 * program file in a scratch folder. The install tests serve a package, hand the updater an offer
 * signed with a throwaway key, then look at the error text and at what is left on disk: the old
 * program or the new one, whole. The authorities and CURL_CA_BUNDLE are set once for the suite;
 * the folder and the key are new for each test. Tests that need another user, a kill or a restart
 * do that part in a child process.
 */
#include "shell/updater.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <random>

#include "update_fixture.hpp"

using namespace tallyhub;
using namespace tallyhub::shell;
using namespace update_fixture;
using commands::json;

namespace {

// Numbers compare as numbers, not as text: 1.10.0 is above 1.9.9, and rc.10 is above rc.2. A
// pre-release is below its release, a word such as alpha is above a numeric identifier, and build
// metadata does not count, so 1.0.1+build.7 equals 1.0.1.
TEST(UpdaterVersions, ComparesBySemanticPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    // The exact result expected: 1 when a is higher, -1 when b is, 0 when they rank the same.
    int order;
  } cases[] = {
      {"1.0.2", "1.0.1", 1},         {"1.0.1", "1.0.1", 0},
      {"1.0.0", "1.0.1", -1},        {"1.10.0", "1.9.9", 1},
      {"2.0.0", "1.99.99", 1},       {"1.0.2-beta.1", "1.0.1", 1},
      {"1.0.1-rc.1", "1.0.1", -1},   {"1.0.1-rc.2", "1.0.1-rc.10", -1},
      {"1.0.1-alpha", "1.0.1-1", 1}, {"1.0.1-rc", "1.0.1-rc.1", -1},
      {"1.0.1+build.7", "1.0.1", 0},
  };
  for (const auto& c : cases) {
    auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare_versions(*a, *b), c.order) << c.a << " vs " << c.b;
    // Swapping the arguments must only flip the sign, which catches a rule applied to one side
    // alone.
    EXPECT_EQ(compare_versions(*b, *a), -c.order) << c.b << " vs " << c.a;
  }
  // The parser does not repair its input: a leading v, a leading space, a leading zero, a missing
  // or fourth number and an empty suffix each make the text no version at all.
  for (const char* bad : {"", "1", "1.0", "1.0.1.2", "v1.0.2", "01.0.1", "1.0.1-", "1.0.1-01", "1.0.1+", "1.0.x",
                          " 1.0.1", "1.0.1-a_b", "-1.0.1"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(UpdaterManifest, OffersOnlyANewerVersionWithTheEntryOfThisPlatform) {
  // Written without braces so that the same pair can stand at the top level or inside a platform's
  // object.
  const std::string entry = R"("url":"https://u.example/tallyhub.gz","signature":"c2ln")";
  struct Case {
    const char* name;
    std::string manifest;
    // Three outcomes share this field: a version is an offer, "" is a readable manifest with
    // nothing to offer, and nullopt is a manifest that must be refused.
    std::optional<std::string> offered;  // the version offered, "" for none
    // A fragment to look for in the message; read only for the refused cases.
    std::string error;
  } cases[] = {
      {"newer, platform entry",
       R"({"version":"1.0.2","notes":"خط اول\nخط دوم","pub_date":"2026-12-01T10:00:00Z","platforms":{
          "windows-x86_64":{"url":"https://u.example/w.zip","signature":"x"},"linux-x86_64":{)" +
           entry + "}}}",
       "1.0.2", ""},
      {"newer, top-level form", R"({"version":"1.1.0",)" + entry + "}", "1.1.0", ""},
      {"same version", R"({"version":"1.0.1",)" + entry + "}", "", ""},
      {"older version", R"({"version":"1.0.0",)" + entry + "}", "", ""},
      {"pre-release of the running one", R"({"version":"1.0.1-rc.1",)" + entry + "}", "", ""},
      // A stable installation stays on stable releases.
      {"pre-release of the next one", R"({"version":"1.0.2-rc.1",)" + entry + "}", "", ""},
      {"no entry for this platform",
       R"({"version":"1.0.2","platforms":{"windows-x86_64":{"url":"https://u.example/w","signature":"x"}}})",
       std::nullopt, "بسته‌ای برای این سیستم ندارد"},
      {"entry without url", R"({"version":"1.0.2","platforms":{"linux-x86_64":{"signature":"x"}}})", std::nullopt,
       "(url)"},
      {"entry without signature", R"({"version":"1.0.2","platforms":{"linux-x86_64":{"url":"https://u/x"}}})",
       std::nullopt, "(signature)"},
      {"top level without signature", R"({"version":"1.0.2","url":"https://u/x"})", std::nullopt, "(signature)"},
      {"package over plain http", R"({"version":"1.0.2","url":"http://u/x","signature":"x"})", std::nullopt, "https"},
      {"version not semantic", R"({"version":"1.0.2.1",)" + entry + "}", std::nullopt, "نسخه"},
      {"no version", R"({)" + entry + "}", std::nullopt, "نسخه"},
      {"notes not text", R"({"version":"1.0.2","notes":5,)" + entry + "}", std::nullopt, "نامعتبر"},
      {"duplicate key", R"({"version":"1.0.2","version":"9.0.0",)" + entry + "}", std::nullopt, "نامعتبر"},
      {"not an object", R"(["1.0.2"])", std::nullopt, "نامعتبر"},
  };
  // The running version is 1.0.1 throughout, so 1.0.2 is offered, while 1.0.1 and 1.0.0 are read
  // without error but give no offer. A repeated key is refused as invalid, so a manifest cannot
  // carry two versions and leave the choice to the JSON parser.
  for (const auto& c : cases) {
    auto got = read_manifest(c.manifest, "1.0.1");
    if (!c.offered) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_NE(got.error().find(c.error), std::string::npos) << c.name << ": " << got.error();
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    // The outer result says whether the manifest could be read, the optional inside it whether
    // there is something to install.
    EXPECT_EQ(got->has_value() ? (*got)->version : "", *c.offered) << c.name;
  }
  // A pre-release build is offered the next pre-release.
  auto next_rc = read_manifest(R"({"version":"1.0.2-rc.2",)" + entry + "}", "1.0.2-rc.1");
  // The running version decides here: 1.0.2-rc.1 may move to 1.0.2-rc.2, though a stable 1.0.1 was
  // not offered 1.0.2-rc.1 above.
  ASSERT_TRUE(next_rc && *next_rc);
  EXPECT_EQ((*next_rc)->version, "1.0.2-rc.2");

  // Relies on the first case being the full manifest; keep it first if cases are added.
  auto full = read_manifest(cases[0].manifest, "1.0.1");
  ASSERT_TRUE(full && *full);
  EXPECT_EQ((*full)->current_version, "1.0.1");
  // The Windows entry comes first in that manifest, so this address shows that the entry was
  // picked by its platform key and not by position.
  EXPECT_EQ((*full)->url, "https://u.example/tallyhub.gz");
  // The signature is passed on as the text in the manifest, still encoded.
  EXPECT_EQ((*full)->signature, "c2ln");
  // The manifest holds a JSON escape inside a raw string; the body must hold a real line break.
  EXPECT_EQ((*full)->body, "خط اول\nخط دوم");
  EXPECT_EQ((*full)->date, "2026-12-01T10:00:00Z");
}

TEST(UpdaterSettings, EveryEndpointMustBeHttps) {
  EXPECT_TRUE(read_updater_settings(json{{"endpoints", {"https://h/latest.json"}}, {"pubkey", "k"}}));
  // One plain http address spoils the whole list, even beside a good one.
  EXPECT_FALSE(read_updater_settings(json{{"endpoints", {"https://h/a", "http://h/b"}}, {"pubkey", "k"}}));
  EXPECT_FALSE(read_updater_settings(json{{"endpoints", json::array()}, {"pubkey", "k"}}));
  // An absent key and an empty one are the same condition and must give the same text.
  for (const json& without_key : {json{{"endpoints", {"https://h/latest.json"}}},
                                  json{{"endpoints", {"https://h/latest.json"}}, {"pubkey", ""}}}) {
    auto read = read_updater_settings(without_key);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), kNoUpdateSetUpText);
  }
}

// One authority the updater trusts (through the TLS library's usual variable), one it does not.
class UpdaterNetwork : public ::testing::Test {
 protected:
  // Runs once for the suite, because each authority takes several runs of the openssl tool.
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("tallyhub-updater-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    trusted_ = new Authority(make_authority(*dir_, "trusted", "localhost"));
    // Also made for localhost, so that the issuing authority is the only thing that sets its
    // certificate apart from the trusted one. The name prefix keeps the two sets of files apart in
    // one folder.
    untrusted_ = new Authority(make_authority(*dir_, "untrusted", "localhost"));
    ::setenv("CURL_CA_BUNDLE", trusted_->ca.c_str(), 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv("CURL_CA_BUNDLE");
    // With an error code a failed removal is ignored instead of throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete trusted_;
    delete untrusted_;
    delete dir_;
  }

  void SetUp() override {
    // Each test works in a folder named after it, emptied first, so nothing from another test can
    // show up in folder_entries.
    folder_ = *dir_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "app");
    target_ = folder_ / "app" / "tallyhub";
    write_file(target_, old_program_);
    fs::permissions(target_, fs::perms(0755));
  }
  void TearDown() override {
    std::error_code ec;
    // One test takes the write permission away; without it back, an ordinary user could not delete
    // the folder's contents.
    fs::permissions(folder_ / "app", fs::perms(0755), ec);
  }

  // The running version is 1.0.1 for every updater made here. Tests that only install pass an
  // address that is never asked, since the offer already carries the package's own.
  Updater updater(const std::string& manifest_url, const SigningKey& key) const {
    return Updater(UpdaterSettings{{manifest_url}, key.settings_text()}, "1.0.1", target_);
  }
  // What the package server offers: the compressed program and its signature.
  UpdateOffer offer(const std::string& package_url, const std::string& signature) const {
    // Built by hand, without a check, so that download_and_install is tested on its own.
    return UpdateOffer{"1.0.1", "1.0.2", std::nullopt, "", package_url, signature};
  }
  // The order of a directory listing is not defined; the tests compare with a single name, so it
  // does not matter.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_ / "app")) names.push_back(e.path().filename().string());
    return names;
  }

  static inline fs::path* dir_ = nullptr;
  static inline Authority* trusted_ = nullptr;
  static inline Authority* untrusted_ = nullptr;
  fs::path folder_, target_;
  // A real shell script, so that a test can run the installed file and read its version from the
  // output.
  const std::string old_program_ = "#!/bin/sh\necho 1.0.1\n";
  const std::string new_program_ = "#!/bin/sh\necho 1.0.2\n";
  SigningKey key_;
};

TEST_F(UpdaterNetwork, CheckReadsTheManifestOverVerifiedHttps) {
  Server server(*trusted_);
  const std::string manifest = R"({"version":"1.0.2","notes":"n","platforms":{"linux-x86_64":{"url":")" +
                               server.url("/tallyhub.gz") + R"(","signature":"c2ln"}}})";
  server.route("/latest.json", {200, manifest});
  // The false leaves out Content-Length, so the body ends only when the connection closes.
  server.route("/same.json", {200, R"({"version":"1.0.1","url":"https://x/y","signature":"s"})", false});
  server.route("/moved.json", {302, "", true, server.url("/latest.json")});
  // Points at the same port, which speaks TLS; the refusal must be about the http address, as the
  // expected text shows.
  server.route("/to-http.json", {302, "", true, "http://localhost:" + std::to_string(server.port()) + "/latest.json"});
  server.route("/missing.json", {404, "no"});
  server.route("/rc.json", {200, R"({"version":"1.0.2-rc.1","url":"https://x/y","signature":"s"})"});
  // A chain in which hop1 leads to hop2 and so on, and hop7 to the good manifest. Starting at hop1
  // takes seven redirects, so only their number can be the reason for a refusal.
  for (int i = 1; i <= 7; ++i)
    server.route("/hop" + std::to_string(i) + ".json",
                 {302, "", true, server.url(i == 7 ? "/latest.json" : "/hop" + std::to_string(i + 1) + ".json")});

  auto found = updater(server.url("/latest.json"), key_).check(std::chrono::seconds(10));
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "1.0.2");
  EXPECT_EQ((*found)->url, server.url("/tallyhub.gz"));

  auto same = updater(server.url("/same.json"), key_).check(std::chrono::seconds(10));
  ASSERT_TRUE(same) << same.error();
  // Nothing newer is a success without an offer, not an error.
  EXPECT_FALSE(same->has_value());

  auto moved = updater(server.url("/moved.json"), key_).check(std::chrono::seconds(10));
  ASSERT_TRUE(moved && moved->has_value()) << (moved ? "" : moved.error());

  auto rc = updater(server.url("/rc.json"), key_).check(std::chrono::seconds(10));
  ASSERT_TRUE(rc) << rc.error();
  EXPECT_FALSE(rc->has_value());

  struct Refused {
    const char* name;
    std::string url;
    std::string error;
  } refused[] = {
      {"redirect to plain http", server.url("/to-http.json"), "https"},
      {"plain http endpoint", "http://localhost:" + std::to_string(server.port()) + "/latest.json", "https"},
      {"host name not in the certificate", server.url("/latest.json", "127.0.0.1"), "گواهی"},
      {"an error status", server.url("/missing.json"), "404"},
      {"seven redirects", server.url("/hop1.json"), "بیش از اندازه به نشانی دیگری فرستاد"},
  };
  for (const auto& r : refused) {
    auto got = updater(r.url, key_).check(std::chrono::seconds(10));
    ASSERT_FALSE(got) << r.name;
    EXPECT_NE(got.error().find(r.error), std::string::npos) << r.name << ": " << got.error();
  }
}

TEST_F(UpdaterNetwork, CertificateOfAnotherAuthorityIsRefused) {
  Server server(*untrusted_);
  // The manifest itself would be offered, so the certificate is what stops this check.
  server.route("/latest.json", {200, R"({"version":"1.0.2","url":"https://x/y","signature":"s"})"});
  auto got = updater(server.url("/latest.json"), key_).check(std::chrono::seconds(10));
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("گواهی"), std::string::npos) << got.error();
}

TEST_F(UpdaterNetwork, SilentServerEndsTheCheckWithinItsTimeout) {
  // Without TLS the server takes the connection and then says nothing, so the client is left
  // waiting in its handshake.
  Server silent(*trusted_, /*tls=*/false);
  const auto start = std::chrono::steady_clock::now();
  auto got = updater(silent.url("/latest.json"), key_).check(std::chrono::milliseconds(300));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("زمان مقرر"), std::string::npos) << got.error();
  // The limit given is 300 ms; the wide bound leaves room for a slow machine and still catches a
  // check that ignores it.
  EXPECT_LT(took, std::chrono::seconds(5));
  // Shows that the server did take the connection, so the wait was for an answer and not for a
  // port that refused.
  EXPECT_GE(silent.requests(), 1);
}

TEST_F(UpdaterNetwork, GoodPackageReplacesTheProgramAndReportsItsProgress) {
  // Large enough for several pieces, so the counts are added up over many reports.
  std::string program = new_program_ + "#";
  // The fixed seed gives the same program each run. Random letters compress only to somewhat over
  // half, so the package still fills many of the server's 16384-byte pieces. They follow a "#", so
  // the shell reads them as a comment and the script stays runnable.
  std::mt19937 rng(7);
  while (program.size() < 600000) program += static_cast<char>('a' + rng() % 26);
  program += "\n";
  const std::string package = gzip(program);
  for (bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "with a content length" : "without a content length");
    write_file(target_, old_program_);
    // An unusual mode, so that keeping the old program's permissions can be told from setting a
    // usual default.
    fs::permissions(target_, fs::perms(0751));
    Server server(*trusted_);
    // The last value pauses 1 ms after each piece, which spreads the download over several
    // reports.
    server.route("/tallyhub.gz", {200, package, announced, "", std::string::npos, 1});
    std::vector<json> events;
    auto done =
        updater("https://unused/", key_)
            .download_and_install(offer(server.url("/tallyhub.gz"), key_.sign_release(package, "1.0.2", "tallyhub.gz")),
                                  [&](const json& e) { events.push_back(e); });
    ASSERT_TRUE(done) << done.error();

    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "Started");
    // Without a Content-Length the total is unknown and is reported as null, not as 0.
    EXPECT_EQ(events.front()["data"]["contentLength"], announced ? json(package.size()) : json(nullptr));
    EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
    uint64_t downloaded = 0;
    // Skips the first and last events, which are Started and Finished. Each chunkLength counts one
    // piece, not the running total, so the sum must reach the size of the compressed package
    // exactly.
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      ASSERT_EQ(events[i]["event"], "Progress");
      downloaded += events[i]["data"]["chunkLength"].get<uint64_t>();
      EXPECT_LE(downloaded, package.size());
    }
    EXPECT_EQ(downloaded, package.size());

    EXPECT_EQ(read_file(target_), program);
    EXPECT_EQ(fs::status(target_).permissions(), fs::perms(0751));
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"tallyhub"});  // no temporary file left
  }
  // The replaced program is the one that runs next.
  fs::permissions(target_, fs::perms(0755));
  FILE* out = ::popen(target_.c_str(), "r");
  char line[32] = {};
  ASSERT_TRUE(out && std::fgets(line, sizeof line, out));
  ::pclose(out);
  // fgets keeps the line break, so it belongs to the expected text.
  EXPECT_STREQ(line, "1.0.2\n");
}

TEST_F(UpdaterNetwork, PackageThatDoesNotVerifyLeavesTheProgramUntouched) {
  const std::string package = gzip(new_program_);
  std::string flipped = package;
  // Changes a single bit in the middle of the package, while the signature is still the one made
  // for the untouched bytes.
  flipped[flipped.size() / 2] ^= 0x01;
  // Has its own random key id as well as its own key pair.
  SigningKey other;
  std::string truncated = key_.sign_release(package, "1.0.2", "p.gz");
  // Twelve is a multiple of four, so the outer Base64 still decodes; what is damaged is the last
  // line of the signature file inside.
  truncated.resize(truncated.size() - 12);
  // Gets a valid signature below, so that the failure comes from unpacking: a good signature alone
  // must not put these bytes in the program's place.
  const std::string not_gzip = "#!/bin/sh\necho evil\n";
  // In the tampered case the key signs "file:a" but the file shows "file:b", which only the second
  // signature, the one over the comment, can reveal.
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    std::string error;
  } cases[] = {
      {"a flipped package byte", flipped, key_.sign_release(package, "1.0.2", "p.gz"), "معتبر نیست"},
      {"signed by another key", package, other.sign_release(package, "1.0.2", "p.gz"), "کلید دیگری"},
      {"tampered trusted comment", package, key_.sign(package, "timestamp:1\tfile:a", "timestamp:1\tfile:b"),
       "دست‌کاری"},
      {"truncated signature", package, truncated, "خوانا نیست"},
      {"signed but not a package", not_gzip, key_.sign_release(not_gzip, "1.0.2", "p.gz"), "خراب"},
  };
  Server server(*trusted_);
  for (const auto& c : cases) {
    server.route("/p.gz", {200, c.served});
    auto done =
        updater("https://unused/", key_).download_and_install(offer(server.url("/p.gz"), c.signature), [](const json&) {
        });
    ASSERT_FALSE(done) << c.name;
    EXPECT_NE(done.error().find(c.error), std::string::npos) << c.name << ": " << done.error();
    EXPECT_EQ(read_file(target_), old_program_) << c.name;
    // A refused package must not leave its download or a half-made program beside the old one.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"tallyhub"}) << c.name;
  }
}

// A validly signed package is installed only as the release it was signed for: an offer of
// 9.9.9 that points at the signed 1.0.0 must not roll the program back to its old flaws.
TEST_F(UpdaterNetwork, OnlyTheReleaseTheSignatureNamesIsInstalled) {
  const std::string old_release = gzip("#!/bin/sh\necho 1.0.0\n");
  Server server(*trusted_);
  server.route("/tallyhub-1.0.0.gz", {200, old_release});
  // minisign's own comment names the file it signed, not the version a manifest claims for it.
  server.route("/latest.json",
               {200, json{{"version", "9.9.9"},
                          {"url", server.url("/tallyhub-1.0.0.gz")},
                          {"signature", key_.sign(old_release, "timestamp:1765000000\tfile:tallyhub-1.0.0.gz")}}
                         .dump()});
  auto u = updater(server.url("/latest.json"), key_);
  // The check succeeds and offers 9.9.9: a manifest's claim is held against the signature only at
  // the install.
  auto found = u.check(std::chrono::seconds(10));
  ASSERT_TRUE(found && found->has_value()) << (found ? "" : found.error());
  auto done = u.download_and_install(**found, [](const json&) {});
  ASSERT_FALSE(done);
  // The trusted comment names a file but no version, so nothing in it backs the claimed 9.9.9.
  EXPECT_EQ(done.error(), "بسته به‌روزرسانی برای نسخه 9.9.9 امضا نشده است");
  EXPECT_EQ(read_file(target_), old_program_);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"tallyhub"});

  const std::string package = gzip(new_program_);
  // The server matches the whole request target, query included. The signed name is
  // tallyhub-1.0.2.gz, so the updater has to leave "?from=mirror" out when it compares file names.
  server.route("/tallyhub-1.0.2.gz?from=mirror", {200, package});
  struct Case {
    const char* name;
    std::string offered;  // the version the offer claims
    // Must name exactly one version, and the same text as the offer: 1.0.2+b7 ranks equal to 1.0.2
    // and is still refused, as is a comment that names both 1.0.2 and 1.0.0.
    std::string comment;  // the signed trusted comment
    std::string error;    // "" when installed
  } cases[] = {
      {"signed for an older version", "9.9.9", "version:1.0.0 file:tallyhub-1.0.2.gz", "برای نسخه 9.9.9"},
      {"signed for another file", "1.0.2", "version:1.0.2 file:tallyhub-1.0.1.gz", "برای نسخه 1.0.2"},
      {"no version signed", "1.0.2", "file:tallyhub-1.0.2.gz", "برای نسخه 1.0.2"},
      {"two versions signed", "1.0.2", "version:1.0.2 version:1.0.0 file:tallyhub-1.0.2.gz", "برای نسخه 1.0.2"},
      {"the same version with build metadata", "1.0.2", "version:1.0.2+b7 file:tallyhub-1.0.2.gz", "برای نسخه 1.0.2"},
      // Offers made without a manifest's judgement: the signed version is judged again.
      {"signed and offered as an older one", "1.0.0", "version:1.0.0 file:tallyhub-1.0.2.gz", "جدیدتر نیست"},
      {"signed and offered as the running one", "1.0.1", "version:1.0.1 file:tallyhub-1.0.2.gz", "جدیدتر نیست"},
      {"a pre-release for a stable build", "1.0.2-rc.1", "version:1.0.2-rc.1 file:tallyhub-1.0.2.gz",
       "پیش‌انتشار"},
      {"the release, with minisign's timestamp and tabs", "1.0.2",
       "timestamp:1765000000\tversion:1.0.2\tfile:tallyhub-1.0.2.gz", ""},
  };
  for (const auto& c : cases) {
    // Put back for each case, so that an earlier install cannot pass for this one's result.
    write_file(target_, old_program_);
    // The package bytes are the same in every case; only the offered version and the signed
    // comment differ.
    UpdateOffer o{"1.0.1",
                  c.offered,
                  std::nullopt,
                  "",
                  server.url("/tallyhub-1.0.2.gz?from=mirror"),
                  key_.sign(package, c.comment)};
    auto installed = u.download_and_install(o, [](const json&) {});
    if (c.error.empty()) {
      ASSERT_TRUE(installed) << c.name << ": " << installed.error();
      EXPECT_EQ(read_file(target_), new_program_) << c.name;
    } else {
      ASSERT_FALSE(installed) << c.name;
      EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.name << ": " << installed.error();
      EXPECT_EQ(read_file(target_), old_program_) << c.name;
    }
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"tallyhub"}) << c.name;
  }
}

TEST_F(UpdaterNetwork, StalledDownloadIsGivenUp) {
  std::string program = new_program_;
  // Random bytes hardly compress, so the package stays well above the 50000 bytes at which the
  // server stalls.
  std::mt19937 rng(5);
  while (program.size() < 200000) program += static_cast<char>(rng());
  const std::string package = gzip(program);
  Server server(*trusted_);
  // Sends exactly 50000 bytes, in pieces of 16384, 16384, 16384 and 848, then keeps the connection
  // open in silence.
  server.route("/p.gz", {200, package, true, "", 50000});
  auto u = updater("https://unused/", key_);
  // Shortened so that the test need not sit through the usual limit.
  u.download_limits.low_speed_time = std::chrono::seconds(1);
  auto done = u.download_and_install(offer(server.url("/p.gz"), key_.sign_release(package, "1.0.2", "p.gz")),
                                     [](const json&) {});
  ASSERT_FALSE(done);
  EXPECT_EQ(read_file(target_), old_program_);
  // The part already downloaded must be gone too.
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"tallyhub"});
}

TEST_F(UpdaterNetwork, FolderThatCannotBeWrittenSendsToThePackageManager) {
  const std::string package = gzip(new_program_);
  Server server(*trusted_);
  server.route("/p.gz", {200, package});
  fs::permissions(folder_ / "app", fs::perms(0555));
  // The user the child changes to must still be able to pass through this folder to reach the
  // program.
  fs::permissions(folder_, fs::perms(0755));
  // Root writes any folder: the install then runs as an ordinary user, as an installed program would.
  server.hold_still();
  const pid_t pid = ::fork();
  // Only the parent has the server's threads, so the parent must let them take connections again.
  if (pid != 0) server.resume();
  if (pid == 0) {
    // The group goes first: once the user id is no longer root, changing the group would be
    // refused. The child leaves through _exit in every branch, so it runs no destructor that would
    // join threads it does not have and no further tests.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    auto done = updater("https://unused/", key_)
                    .download_and_install(offer(server.url("/p.gz"), key_.sign_release(package, "1.0.2", "p.gz")),
                                          [](const json&) {});
    ::_exit(done ? 3 : done.error() == kUpdateThroughPackageManagerText ? 0 : 4);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no user to run as, 3: installed, 4: another failure";
  EXPECT_EQ(read_file(target_), old_program_);
  // The requests are counted in the parent, where the server runs, so a download by the child
  // would show here. The folder is therefore found unwritable before the package is fetched.
  EXPECT_EQ(server.requests(), 0);  // nothing was downloaded
}

TEST_F(UpdaterNetwork, KillDuringTheInstallLeavesOldOrNewWhole) {
  std::string program = new_program_ + "#";
  std::mt19937 rng(11);
  while (program.size() < (8u << 20)) program += static_cast<char>(rng());
  const std::string package = gzip(program);
  Server server(*trusted_);
  server.route("/p.gz", {200, package});
  const auto signature = key_.sign_release(package, "1.0.2", "p.gz");
  // Starts one install in a process of its own and returns its pid without waiting; the caller
  // must reap it. The server is held still for each fork, since the transfer before may have left
  // a thread at work.
  auto install_in_child = [&]() -> pid_t {
    server.hold_still();
    const pid_t pid = ::fork();
    if (pid != 0) server.resume();
    if (pid == 0) {
      auto done =
          updater("https://unused/", key_).download_and_install(offer(server.url("/p.gz"), signature), [](const json&) {
          });
      ::_exit(done ? 0 : 1);
    }
    return pid;
  };
  // How long one whole install takes here, then kills spread over that time.
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  ::waitpid(install_in_child(), &status, 0);
  // Includes the pause before the fork and the child's exit, so it is a little longer than the
  // install itself.
  const auto whole = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The uninterrupted run must work first, or the kills below would prove nothing.
  ASSERT_EQ(read_file(target_), program);

  int old_seen = 0, new_seen = 0;
  for (int i = 1; i <= 20; ++i) {
    write_file(target_, old_program_);
    const pid_t pid = install_in_child();
    // Waits from 1/16 to 20/16 of the measured time: at 160 ms the first kill comes after 10 ms
    // and the last after 200 ms, when the install has usually ended. An ended child keeps its pid
    // until waitpid, so the kill cannot hit another process.
    std::this_thread::sleep_for(whole * i / 16);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    const std::string now = read_file(target_);
    // Any third content, such as an empty or partly written file, would mean that the program is
    // replaced in more than one step.
    ASSERT_TRUE(now == old_program_ || now == program) << "kill " << i << " left " << now.size() << " bytes";
    (now == program ? new_seen : old_seen)++;
  }
  // Printed and not asserted, because how many kills fall on each side depends on the machine's
  // speed.
  std::cout << "old " << old_seen << ", new " << new_seen << "\n";
  // The next install clears what the killed ones left behind.
  ::waitpid(install_in_child(), &status, 0);
  EXPECT_EQ(read_file(target_), program);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"tallyhub"});
}

// The restart path: a process whose executable was replaced starts the new file, not the old
// one it is still running (which /proc names with a "(deleted)" mark).
TEST(UpdaterRestart, RunningExecutableNamesTheReplacedFile) {
  // The test starts a copy of its own binary, and this variable tells that copy to play the
  // program being updated.
  if (std::getenv("TALLYHUB_UPDATER_RESTART_CHILD")) {
    const fs::path self = running_executable();
    // Written beside the program and renamed over it, because Linux refuses to open a running
    // executable for writing. The rename gives the path a new file while this process goes on
    // running the old one.
    write_file(self.string() + ".new", "#!/bin/sh\necho restarted into 1.0.2\n");
    fs::permissions(self.string() + ".new", fs::perms(0755));
    fs::rename(self.string() + ".new", self);
    // Asked again after the replacement: the path must still be one that can be started, without
    // the mark.
    const std::string again = running_executable().string();
    char* argv[] = {const_cast<char*>(again.c_str()), nullptr};
    ::execv(again.c_str(), argv);
    // Reached only if execv failed; the message goes down the pipe to the parent, which prints it
    // with its own failure.
    std::printf("exec failed: %s\n", again.c_str());
    // _exit does not flush the standard streams, so the message would be lost without this.
    std::fflush(stdout);
    ::_exit(1);
  }
  const fs::path dir = fs::temp_directory_path() / ("tallyhub-restart-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path copy = dir / "tallyhub";
  // The child overwrites its own executable, so it gets a copy and the test binary stays as it
  // was. copy_file carries the permissions over, which keeps the copy executable.
  fs::copy_file(running_executable(), copy, fs::copy_options::overwrite_existing);
  const std::string command = "TALLYHUB_UPDATER_RESTART_CHILD=1 " + copy.string() +
                              " --gtest_filter=UpdaterRestart.RunningExecutableNamesTheReplacedFile 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_TRUE(out);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out)) text += buf;
  ::pclose(out);
  // Removed before the result is judged, so that a failure leaves nothing behind either.
  fs::remove_all(dir);
  // Searched for and not compared whole, because the test framework in the child may print lines
  // of its own first.
  EXPECT_NE(text.find("restarted into 1.0.2"), std::string::npos) << text;
}

}  // namespace
