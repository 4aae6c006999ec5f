/*
 * Drives the bridge the way a page does, with a command name, JSON argument text and a window
 * label, and checks the one reply that comes back. Plain names go on to the command router, and
 * names starting with "plugin:" are handled against the grants and the plugin host. Two recording
 * fakes stand at the far ends, so a test can check both the reply and what reached the system.
 * Both the router and the bridge answer before the call returns, which the helpers rely on.
 */
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tallyhub;
using namespace tallyhub::shell;
using commands::json;
using commands::Response;

namespace {

// Stands in for the desktop. It notes window titles and opened targets, and a set fail_with makes
// opening fail with that text without recording the target.
struct RecordingHost final : commands::Host {
  std::vector<std::string> titles;
  std::vector<std::string> opened;
  std::optional<std::string> fail_with;
  void set_window_title(std::string_view label, std::string_view title) override {
    titles.push_back(std::string(label) + ":" + std::string(title));
  }
  Result<void> open_with_default_handler(const std::string& target) override {
    if (fail_with) return Err{*fail_with};
    opened.push_back(target);
    return ok();
  }
};

// Records what the bridge asks of the plugins. Page deliveries are noted as label#id:event and
// channel messages as label@channel:json, so both kinds share one ordered list.
struct FakePlugins final : PluginHost {
  std::optional<OpenDialogOptions> dialog;
  std::vector<std::string> chosen;
  int restarts = 0;
  std::vector<std::string> delivered;
  void open_dialog(std::string_view, const OpenDialogOptions& o,
                   std::function<void(std::vector<std::string>)> done) override {
    dialog = o;
    // Answers at once with the prepared paths; an empty list plays the part of a cancelled dialog.
    done(chosen);
  }
  void restart() override { ++restarts; }
  void exit(int) override {}
  void deliver_to_page(std::string_view label, uint64_t id, std::string_view event, const json&) override {
    delivered.push_back(std::string(label) + "#" + std::to_string(id) + ":" + std::string(event));
  }
  void deliver_to_channel(std::string_view label, uint64_t channel, const json& message) override {
    delivered.push_back(std::string(label) + "@" + std::to_string(channel) + ":" + message.dump());
  }
};

class BridgeTest : public ::testing::Test {
 protected:
  // The reply as the page would see it: the parsed value, or the failure text.
  Response call(std::string_view cmd, const std::string& args = "{}", std::string_view label = "main") {
    std::optional<Response> answer;
    int answers = 0;
    // The callback captures locals by reference, so it has to run before handle returns. Counting
    // the answers catches a command that replies twice or not at all.
    bridge_.handle(cmd, args, Caller{label, true}, [&](Response r) {
      ++answers;
      answer = std::move(r);
    });
    EXPECT_EQ(answers, 1) << cmd;
    // If no answer came, a failed response stands in, so the calling test goes on instead of
    // reading an empty optional.
    return answer.value_or(Response{false, "unanswered", std::nullopt});
  }
  // For commands expected to succeed: the reply text is parsed as JSON, and a failure yields null
  // after marking the test.
  json value(std::string_view cmd, const std::string& args = "{}") {
    Response r = call(cmd, args);
    EXPECT_TRUE(r.ok) << cmd << ": " << r.text;
    return r.ok ? json::parse(r.text) : json();
  }
  std::string error(std::string_view cmd, const std::string& args = "{}", std::string_view label = "main") {
    Response r = call(cmd, args, label);
    EXPECT_FALSE(r.ok) << cmd;
    return r.text;
  }

  RecordingHost host_;
  FakePlugins plugins_;
  AppContext context_ = build_app_context(AssetTable{});
  // The router is built on host_, and the bridge on the context, router and plugins. Members are
  // constructed in declaration order, so these must stay above what uses them.
  commands::Router router_{host_};
  Bridge bridge_{context_, router_, plugins_};
};

TEST_F(BridgeTest, ApplicationCommandsGoToTheRouterWithoutAGrant) {
  // set_window_title is one of the program's own commands; the splash page calls none of them.
  EXPECT_EQ(value("set_window_title", R"({"title":""})"), json(nullptr));
  EXPECT_EQ(error("set_window_title", R"({"title":"x"})", "splashscreen"),
            "فرمان «set_window_title» در این پنجره مجاز نیست");
  // Only the main window's call reached the host; the refused splash call left no title behind.
  EXPECT_EQ(host_.titles, (std::vector<std::string>{"main:"}));
  EXPECT_EQ(error("no_such_command"), commands::not_a_command_text("no_such_command"));
  EXPECT_EQ(error("set_window_title", "{}"), commands::missing_argument_text("set_window_title", "title"));
}

TEST_F(BridgeTest, PluginCommandsOutsideTheGrantsAreRefused) {
  // The same command succeeds from the main window in the next test, so the grant depends on the
  // window label and not just on the command.
  EXPECT_EQ(error("plugin:event|emit", R"({"event":"app-ready"})", "splashscreen"),
            "فرمان «plugin:event|emit» در این پنجره مجاز نیست");
  EXPECT_EQ(error("plugin:shell|execute"), "فرمان «plugin:shell|execute» در این پنجره مجاز نیست");
}

TEST_F(BridgeTest, EmitReachesBackEndAndPageListeners) {
  std::vector<json> seen;
  // The back-end listener gets the payload directly, while the page listener registered next is
  // reached through the plugin host.
  bridge_.listen("app-ready", [&](const json& payload) { seen.push_back(payload); });
  const json id = value("plugin:event|listen", R"({"event":"app-ready","handler":7})");
  ASSERT_TRUE(id.is_number_unsigned());
  EXPECT_EQ(value("plugin:event|emit", R"({"event":"app-ready"})"), json(nullptr));
  EXPECT_EQ(value("plugin:event|emit", R"({"event":"app-ready","payload":{"a":1}})"), json(nullptr));
  // An event without listeners still succeeds and adds nothing to either side, hence the counts of
  // two below.
  EXPECT_EQ(value("plugin:event|emit", R"({"event":"other"})"), json(nullptr));
  ASSERT_EQ(seen.size(), 2u);
  // An emit without a payload reaches the listener as JSON null.
  EXPECT_TRUE(seen[0].is_null());
  EXPECT_EQ(seen[1], (json{{"a", 1}}));
  EXPECT_EQ(plugins_.delivered.size(), 2u);
  // The delivery carries the id that listen answered, which is also the one unlisten takes.
  EXPECT_EQ(plugins_.delivered[0], "main#" + std::to_string(id.get<uint64_t>()) + ":app-ready");

  EXPECT_EQ(value("plugin:event|unlisten", R"({"event":"app-ready","eventId":)" + id.dump() + "}"), json(nullptr));
  (void)value("plugin:event|emit", R"({"event":"app-ready"})");
  // After unlisten the page count stays at 2, while the back-end listener, still registered, rises
  // to 3.
  EXPECT_EQ(plugins_.delivered.size(), 2u);
  EXPECT_EQ(seen.size(), 3u);

  // An event name must be a non-empty string, and a space or a quote in it is refused. None of
  // these calls reaches a listener.
  for (const char* bad : {R"({})", R"({"event":5})", R"({"event":""})", R"({"event":"a b"})", R"({"event":"x'y"})"})
    EXPECT_FALSE(call("plugin:event|emit", bad).ok) << bad;
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(BridgeTest, AppVersionAndProcessRestart) {
  EXPECT_EQ(value("plugin:app|version"), json(TALLYHUB_VERSION));
  EXPECT_EQ(value("plugin:process|restart"), json(nullptr));
  EXPECT_EQ(plugins_.restarts, 1);
}

TEST_F(BridgeTest, DialogOpenReadsItsOptionsAndAnswersThePath) {
  // The shape of the answer depends on the options: a single choice gives one string, multiple
  // gives an array, and no choice gives null. Calling without any options is also allowed.
  plugins_.chosen = {"/home/op/backup.db"};
  EXPECT_EQ(
      value(
          "plugin:dialog|open",
          R"({"options":{"multiple":false,"directory":false,"title":"انتخاب فایل","filters":[{"name":"Database","extensions":["db"]}]}})"),
      json("/home/op/backup.db"));
  ASSERT_TRUE(plugins_.dialog);
  EXPECT_FALSE(plugins_.dialog->directory);
  EXPECT_EQ(plugins_.dialog->title, "انتخاب فایل");
  ASSERT_EQ(plugins_.dialog->filters.size(), 1u);
  EXPECT_EQ(plugins_.dialog->filters[0].name, "Database");
  EXPECT_EQ(plugins_.dialog->filters[0].extensions, std::vector<std::string>{"db"});

  (void)value("plugin:dialog|open", R"({"options":{"directory":true}})");
  EXPECT_TRUE(plugins_.dialog->directory);

  plugins_.chosen = {"/a.png", "/b.png"};
  EXPECT_EQ(value("plugin:dialog|open", R"({"options":{"multiple":true}})"), (json{"/a.png", "/b.png"}));
  plugins_.chosen.clear();
  EXPECT_EQ(value("plugin:dialog|open", R"({"options":{}})"), json(nullptr));  // cancelled
  EXPECT_EQ(value("plugin:dialog|open"), json(nullptr));

  // Earlier calls left their options recorded, so they are cleared to let the last check show that
  // no dialog opened.
  plugins_.dialog.reset();
  for (const char* bad :
       {R"({"options":5})", R"({"options":{"directory":"yes"}})", R"({"options":{"title":3}})",
        R"({"options":{"filters":[{"name":"x"}]}})", R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})"})
    EXPECT_FALSE(call("plugin:dialog|open", bad).ok) << bad;
  EXPECT_FALSE(plugins_.dialog);  // nothing opened for bad options
}

TEST_F(BridgeTest, GrantedCommandsWithoutAnImplementationAnswerAClearError) {
  // The text differs from the refusal for a missing grant: these commands are permitted in the
  // window, but nothing here carries them out.
  EXPECT_EQ(error("plugin:updater|download", R"({"rid":1})"), not_provided_text("plugin:updater|download"));
  EXPECT_EQ(error("plugin:webview|internal_toggle_devtools"),
            not_provided_text("plugin:webview|internal_toggle_devtools"));
  // The file system's scope is empty: every path is refused.
  EXPECT_EQ(error("plugin:fs|read_text_file", R"({"path":"/etc/passwd"})"), forbidden_path_text("/etc/passwd"));
  EXPECT_EQ(error("plugin:fs|exists", R"({"path":"/"})"), forbidden_path_text("/"));
  // The argument text must parse and give the command its fields; an array and malformed JSON both
  // end in a failed reply.
  EXPECT_FALSE(call("plugin:event|emit", "[1]").ok);
  EXPECT_FALSE(call("plugin:event|emit", "{bad json").ok);
}

// The window and browser commands, through the router with a host that records what it was asked.
TEST_F(BridgeTest, OpenBrowserUrlTakesOnlyHttpAndHttps) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://example.org/a?b=c&d", true},
      {"http://", true},
      {"https://", true},
      {"http://x y", true},
      {"HTTPS://example.org", false},
      {"Http://example.org", false},
      {" https://example.org", false},
      {"ftp://example.org", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    Response r = call("open_browser_url", json{{"url", c.url}}.dump());
    EXPECT_EQ(r.ok, c.ok) << c.url;
    if (!c.ok) {
      EXPECT_EQ(r.text, "آدرس نامعتبر است") << c.url;
    }
  }
  // Exactly the four accepted addresses reach the host, unchanged and in order.
  EXPECT_EQ(host_.opened,
            (std::vector<std::string>{"https://example.org/a?b=c&d", "http://", "https://", "http://x y"}));
  host_.fail_with = "no handler";
  // The host's own reason is appended to the command's message.
  EXPECT_EQ(error("open_browser_url", R"({"url":"https://example.org"})"), "باز کردن مرورگر ناموفق بود: no handler");
}

TEST_F(BridgeTest, OpenFileDirectoryOpensTheFolderOrTheFilesFolder) {
  namespace fs = std::filesystem;
  // Spaces, quotes, $ and ; would split or alter the path if it ever passed through a shell
  // command line.
  const fs::path dir = fs::temp_directory_path() / "tallyhub shell & \"quotes\" $x;";
  fs::create_directories(dir);
  std::ofstream(dir / "backup file.db") << "x";
  EXPECT_EQ(value("open_file_directory", json{{"filePath", dir.string()}}.dump()), json(nullptr));
  // For a file, the folder that holds it is opened, so both calls record the same target.
  EXPECT_EQ(value("open_file_directory", json{{"filePath", (dir / "backup file.db").string()}}.dump()), json(nullptr));
  // One intact argument each, special characters and all.
  EXPECT_EQ(host_.opened, (std::vector<std::string>{dir.string(), dir.string()}));
  // A missing path and an empty one get the same answer, and neither reaches the host.
  EXPECT_EQ(error("open_file_directory", json{{"filePath", (dir / "missing").string()}}.dump()), "فایل یافت نشد");
  EXPECT_EQ(error("open_file_directory", R"({"filePath":""})"), "فایل یافت نشد");
  host_.fail_with = std::string(commands::kDefaultHandlerFailed);
  EXPECT_EQ(error("open_file_directory", json{{"filePath", dir.string()}}.dump()),
            "باز کردن پوشه ناموفق بود: سیستم باز کردن آن را نپذیرفت");
  host_.fail_with.reset();

  // A relative folder that reads like a web address still opens as a folder.
  const fs::path before = fs::current_path();
  fs::create_directories(dir / "http:" / "example.org");
  fs::current_path(dir);
  EXPECT_EQ(value("open_file_directory", R"({"filePath":"http://example.org"})"), json(nullptr));
  // The working directory belongs to the whole process, so it is restored before the ASSERT below,
  // which could leave the test early.
  fs::current_path(before);
  ASSERT_EQ(host_.opened.size(), 3u);
  // The relative path was made absolute by putting the working directory in front; the doubled
  // slash is kept, and the target no longer starts like a web address.
  EXPECT_EQ(host_.opened[2], (dir / "http://example.org").string());
  fs::remove_all(dir);
}

}  // namespace

// The depth limit covers the argument text as a whole, before a command reads its own fields:
// save_customer gets the nesting error although none of these fields looks like customer data.
TEST_F(BridgeTest, DeeplyNestedArgumentsAreRefusedForPluginAndApplicationCommandsAlike) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "[";
  for (int i = 0; i < 200000; ++i) deep += "]";
  const std::string reason = "ساختار JSON بیش از 64 سطح تودرتو است";
  for (const char* cmd : {"plugin:event|emit", "save_customer", "set_window_title"}) {
    SCOPED_TRACE(cmd);
    // The event and title fields are valid, so the nested payload is what causes the refusal. With
    // the outer object it reaches 200001 levels against the 64 allowed.
    EXPECT_EQ(error(cmd, R"({"event":"x","title":"t","payload":)" + deep + "}"),
              commands::invalid_argument_text(cmd, "args", reason));
  }
  EXPECT_TRUE(plugins_.delivered.empty());
}
