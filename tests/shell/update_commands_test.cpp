// The updater's two commands as the page calls them through the bridge: an offer with its
// handle, then the install of that handle with its download reported on the page's channel.
#include <gtest/gtest.h>

#include <condition_variable>

#include "shell/bridge.hpp"
#include "update_fixture.hpp"

using namespace tallyhub;
using namespace tallyhub::shell;
using namespace update_fixture;
using commands::json;
using commands::Response;

namespace {

// Sends the updater's commands through a Bridge as a command name and JSON text, then checks the
// answers, the channel messages and the program file on disk. The fixture starts a loopback HTTPS
// server and puts its address and a fresh public key into the settings before it builds the
// bridge. `call` turns the callback's answer into a return value, so a test reads as a plain
// sequence: check, take `rid` from the offer, install that `rid`, compare what ChannelHost logged.
struct NoHost final : commands::Host {
  void set_window_title(std::string_view, std::string_view) override {}
  Result<void> open_with_default_handler(const std::string&) override { return ok(); }
};

// Records channel messages and, like the event loop, keeps them in the order they were sent.
struct ChannelHost final : PluginHost {
  std::mutex mutex;
  std::vector<std::string> log;
  void open_dialog(std::string_view, const OpenDialogOptions&, std::function<void(std::vector<std::string>)>) override {
  }
  void restart() override {}
  void exit(int) override {}
  void deliver_to_page(std::string_view, uint64_t, std::string_view, const json&) override {}
  void deliver_to_channel(std::string_view label, uint64_t channel, const json& message) override {
    std::lock_guard lock(mutex);
    // An entry reads label@channel event, for example "main@7 Started".
    log.push_back(std::string(label) + "@" + std::to_string(channel) + " " + message["event"].get<std::string>());
  }
};

class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tallyhub-update-commands-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "app");
    // The certificate is made for localhost because Server::url uses that host by default; a
    // client that checks names would refuse another one.
    authority_ = make_authority(dir_, "ca", "localhost");
    ::setenv("CURL_CA_BUNDLE", authority_.ca.c_str(), 1);
    write_file(dir_ / "app" / "tallyhub", "old");
    server_ = std::make_unique<Server>(authority_);
    // Needs the running server: its port is known only once it has bound.
    context_.plugin_settings["updater"] =
        commands::ojson{{"endpoints", {server_->url("/latest.json")}}, {"pubkey", key_.settings_text()}};
    bridge_ = std::make_unique<Bridge>(context_, router_, host_, dir_ / "app" / "tallyhub");
  }
  void TearDown() override {
    // The bridge goes while the server it was pointed at still exists; the server then joins its
    // threads, and the folder goes last.
    bridge_.reset();
    server_.reset();
    ::unsetenv("CURL_CA_BUNDLE");
    fs::remove_all(dir_);
  }

  // Waits for the one answer, which the worker thread gives.
  Response call(std::string_view cmd, const json& args) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Response> answer;
    bridge_->handle(cmd, args.dump(), Caller{"main", true}, [&](Response r) {
      // Notifying with `m` held keeps `cv` alive: the woken waiter must take `m` before it can
      // return and destroy both.
      std::lock_guard lock(m);
      answer = std::move(r);
      cv.notify_all();
    });
    std::unique_lock lock(m);
    // The predicate also covers an answer that came before the wait began.
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return answer.has_value(); });
    // Silence for 20 seconds becomes a failed response, so a test fails with "unanswered" instead
    // of hanging.
    return answer.value_or(Response{false, "unanswered", std::nullopt});
  }

  fs::path dir_;
  Authority authority_;
  std::unique_ptr<Server> server_;
  SigningKey key_;
  ChannelHost host_;
  NoHost router_host_;
  commands::Router router_{router_host_};
  AppContext context_ = build_app_context(AssetTable{});
  std::unique_ptr<Bridge> bridge_;
};

TEST_F(UpdateCommands, CheckOffersAHandleThatInstallsWithProgressOnTheChannel) {
  const std::string package = gzip("new");
  server_->route("/p.gz", {200, package});
  server_->route("/latest.json", {200, json{{"version", "99.0.0"},
                                            {"notes", "<b>نه HTML</b>"},
                                            {"url", server_->url("/p.gz")},
                                            {"signature", key_.sign_release(package, "99.0.0", "p.gz")}}
                                           .dump()});

  // Zero and a fraction are refused as timeouts; the same manifest is offered below once the
  // timeout is a positive whole number.
  EXPECT_FALSE(call("plugin:updater|check", {{"timeout", 0}}).ok);
  EXPECT_FALSE(call("plugin:updater|check", {{"timeout", 1.5}}).ok);
  Response checked = call("plugin:updater|check", {{"timeout", 30000}});
  ASSERT_TRUE(checked.ok) << checked.text;
  const json offer = json::parse(checked.text);
  EXPECT_EQ(offer["currentVersion"], context_.identity.version);
  EXPECT_EQ(offer["version"], "99.0.0");
  EXPECT_EQ(offer["body"], "<b>نه HTML</b>");
  ASSERT_TRUE(offer["rid"].is_number_unsigned());

  // Only one offer has been made so far, so the number after its rid is a handle that was not
  // given out.
  Response unknown = call("plugin:updater|download_and_install", {{"rid", offer["rid"].get<int>() + 1}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(read_file(dir_ / "app" / "tallyhub"), "old");

  Response installed = call("plugin:updater|download_and_install", {{"rid", offer["rid"]}, {"onEvent", 7}});
  ASSERT_TRUE(installed.ok) << installed.text;
  EXPECT_EQ(installed.text, "null");
  // The package is a few bytes long and arrives in one piece, hence a single Progress. The whole
  // log is compared, so the refused install above added no message.
  EXPECT_EQ(host_.log, (std::vector<std::string>{"main@7 Started", "main@7 Progress", "main@7 Finished"}));
  EXPECT_EQ(read_file(dir_ / "app" / "tallyhub"), "new");

  // The same manifest now names the running version's successor only for an older program.
  server_->route("/latest.json", {200, R"({"version":"0.0.1","url":"https://x/y","signature":"s"})"});
  // "No update" is answered with the JSON text null, and a check may leave its timeout out.
  EXPECT_EQ(call("plugin:updater|check", json::object()).text, "null");
}

// A build without its signing key: every check and every install says that this build has no
// update set-up (no sentence about the connection, nothing to retry), and no server is asked.
TEST_F(UpdateCommands, ABuildWithoutItsKeyIsSaidToHaveNoUpdateSetUp) {
  server_->route("/latest.json", {200, R"({"version":"99.0.0","url":"https://x/y","signature":"s"})"});
  context_.plugin_settings["updater"] = commands::ojson{{"endpoints", {server_->url("/latest.json")}}, {"pubkey", ""}};
  // Built again after the settings changed, so it does not matter whether a bridge reads them when
  // it is made or later.
  bridge_ = std::make_unique<Bridge>(context_, router_, host_, dir_ / "app" / "tallyhub");
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Response checked = call("plugin:updater|check", {{"timeout", 30000}});
    EXPECT_FALSE(checked.ok);
    EXPECT_EQ(checked.text, kNoUpdateSetUpText);
    // No check has handed out this rid, yet the missing set-up is what gets reported, not an
    // unknown handle.
    const Response installed = call("plugin:updater|download_and_install", {{"rid", 1}, {"onEvent", 7}});
    EXPECT_FALSE(installed.ok);
    EXPECT_EQ(installed.text, kNoUpdateSetUpText);
  }
  // The server counts a connection before its TLS handshake, so zero means that none was even
  // opened.
  EXPECT_EQ(server_->requests(), 0);
  EXPECT_EQ(read_file(dir_ / "app" / "tallyhub"), "old");
  EXPECT_NE(kNoUpdateSetUpText.find("تلاش دوباره کمکی نمی‌کند"), std::string::npos);
}

}  // namespace
