/*
 * Runs the start-up steps against a fake shell and a throwaway data folder, and checks them mainly
 * by the order of the requests they make. FakeApp keeps windows in a map and logs each request
 * that succeeds; the Startup fixture points the environment at a temporary root and swaps the two
 * thread starters for log entries, so set-up runs on the test's own thread. Tests clear the log
 * between phases, then fire app-ready or call the splash fallback or second-start handler
 * directly. BackgroundThreads is tested apart, with real threads and waits.
 */
#include "main/startup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "shell/app_context.hpp"
#include "support/test_db.hpp"

using namespace tallyhub;
using commands::json;
namespace fs = std::filesystem;

namespace {

// Windows by label with a log of every request, as the shell would carry them out.
class FakeApp final : public shell::App {
 public:
  struct Win {
    std::string title;
    bool visible = false;
  };
  // The state at launch: the splash is showing and main exists but is hidden. The transparent
  // comparator lets find and count take a string_view without building a string.
  std::map<std::string, Win, std::less<>> windows{{"splashscreen", {"", true}}, {"main", {"", false}}};
  std::vector<std::string> log;
  std::multimap<std::string, std::function<void(const json&)>> listeners;
  // When set, is_visible fails even for a window that exists, which is how a test gets a shell
  // that does not answer.
  bool visibility_fails = false;

  bool has_window(std::string_view label) override { return windows.count(label) > 0; }
  Result<void> set_title(std::string_view label, std::string_view title) override {
    return act(
        "title", label, [&](Win& w) { w.title = title; }, title);
  }
  Result<void> show(std::string_view label) override {
    return act("show", label, [](Win& w) { w.visible = true; });
  }
  Result<void> unminimize(std::string_view label) override {
    return act("unminimize", label, [](Win&) {});
  }
  Result<void> set_focus(std::string_view label) override {
    return act("focus", label, [](Win&) {});
  }
  // Questions are not logged, so the expected logs hold only requests that change something.
  Result<bool> is_visible(std::string_view label) override {
    auto it = windows.find(label);
    if (it == windows.end() || visibility_fails) return Err{"no answer"};
    return it->second.visible;
  }
  // Closing erases the window, so a second close fails and leaves no log entry. That is how the
  // tests see that no splash was left.
  Result<void> close(std::string_view label) override {
    auto it = windows.find(label);
    if (it == windows.end()) return Err{"gone"};
    log.push_back("close " + std::string(label));
    windows.erase(it);
    return ok();
  }
  Result<void> eval(std::string_view label, std::string_view script) override {
    return act(
        "eval", label, [](Win&) {}, script);
  }
  void listen(std::string event, std::function<void(const json&)> handler) override {
    listeners.emplace(std::move(event), std::move(handler));
  }
  // Handlers run at once on the caller's thread, in the order they were registered, with a null
  // payload. The log is therefore complete when emit returns.
  void emit(const std::string& event) {
    auto [a, b] = listeners.equal_range(event);
    for (auto it = a; it != b; ++it) it->second(json(nullptr));
  }
  const shell::AppContext& context() const override { return context_; }
  // Logged so that the tests can see where in the start-up order the database becomes available to
  // the rest of the program.
  void manage_database(db::Database database) override {
    log.push_back("manage");
    database_ = std::move(database);
  }
  std::optional<db::Database> database() const override { return database_; }

 private:
  // The common path of the window requests: an unknown label fails before anything is changed or
  // logged, otherwise f changes the window and one line is added. The argument is appended only
  // when there is one, as in "title main Arena" against "show main".
  template <class F>
  Result<void> act(const char* what, std::string_view label, F f, std::string_view arg = {}) {
    auto it = windows.find(label);
    if (it == windows.end()) return Err{"gone"};
    f(it->second);
    log.push_back(std::string(what) + " " + std::string(label) + (arg.empty() ? "" : " " + std::string(arg)));
    return ok();
  }
  shell::AppContext context_ = shell::build_app_context(shell::AssetTable{});
  std::optional<db::Database> database_;
};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("tallyhub-startup-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root_);
    // Answers only the two variables the data folder depends on. The pointers lead into xdg_ and
    // home_, which are filled in below before anything calls this, and must not change while a
    // caller holds one.
    env_ = [this](const char* name) -> const char* {
      if (std::string_view(name) == "XDG_DATA_HOME") return xdg_.c_str();
      if (std::string_view(name) == "HOME") return home_.c_str();
      return nullptr;
    };
    xdg_ = (root_ / "share").string();
    home_ = (root_ / "home").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  startup::SetupOptions options() {
    startup::SetupOptions o;
    o.env = env_;
    o.start_splash_fallback = [this](shell::App&, std::chrono::milliseconds d) {
      app_.log.push_back("fallback thread " + std::to_string(d.count()));
    };
    o.start_daily_backup = [this](shell::App& app) {
      // The suffix proves the order: the backup may start only once the database has been handed
      // to the app.
      app_.log.push_back(std::string("backup thread") + (app.database() ? " with state" : ""));
    };
    return o;
  }
  fs::path data_dir() const { return fs::path(xdg_) / "com.tallyhub.app"; }
  // Changes the name through a connection of its own, as an edit made while the program runs.
  // Set-up must have run before, because an UPDATE adds no row. A failed ASSERT here ends only
  // this helper, not the calling test.
  void store_name(const std::string& name) {
    auto conn = db::open_connection(data_dir() / "tallyhub.db");
    ASSERT_TRUE(conn);
    auto st = conn->prepare("UPDATE club_settings SET value = ?1 WHERE key = 'club_name'");
    ASSERT_TRUE(st);
    st->bind(1, name);
    ASSERT_TRUE(st->run());
  }

  fs::path root_;
  std::string xdg_, home_;
  startup::Environment env_;
  FakeApp app_;
};

TEST_F(Startup, FirstStartCreatesTheFoldersAndDatabaseAndTitlesTheWindows) {
  ASSERT_TRUE(startup::setup_application(app_, options()));
  EXPECT_TRUE(fs::is_directory(data_dir() / "backups"));
  auto conn = db::open_connection(data_dir() / "tallyhub.db");
  ASSERT_TRUE(conn);
  auto st = conn->prepare("SELECT count(*) FROM schema_migrations");
  ASSERT_TRUE(st && st->step());
  // The count of applied migrations; it has to be raised whenever a migration is added.
  EXPECT_EQ(st->int64(0), 9);
  auto wal = conn->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(wal && wal->step());
  EXPECT_EQ(wal->text(0), "wal");

  const std::string name(db::kDefaultClubName);
  // The whole order matters. The fallback is started first, so a later step that hangs or fails
  // cannot leave the splash without it. Main gets its title by request, the splash by a script in
  // its page, and the backup comes after the database is managed.
  EXPECT_EQ(app_.log, (std::vector<std::string>{"fallback thread 30000", "title main " + name,
                                                "eval splashscreen " + startup::splash_title_script(name), "manage",
                                                "backup thread with state"}));
  EXPECT_EQ(app_.listeners.count("app-ready"), 1u);
  EXPECT_EQ(app_.database()->db_path, data_dir() / "tallyhub.db");
  EXPECT_EQ(app_.database()->data_dir, data_dir());
  EXPECT_FALSE(app_.windows["main"].visible);  // only app-ready or the fallback reveal it
}

TEST_F(Startup, DataFolderFallsBackToHomeAndNeedsAnAbsolutePath) {
  std::map<std::string, const char*> vars;
  // A name missing from vars gives null, as an unset variable does; an empty string stands for one
  // that is set but blank.
  startup::Environment env = [&](const char* n) -> const char* { return vars.count(n) ? vars[n] : nullptr; };
  vars = {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/op"}};
  EXPECT_EQ(*startup::user_data_dir(env), fs::path("/x/data"));
  // A relative XDG_DATA_HOME is skipped as if unset, so the folder does not depend on the
  // directory the program was started from.
  vars = {{"XDG_DATA_HOME", "relative/data"}, {"HOME", "/home/op"}};
  EXPECT_EQ(*startup::user_data_dir(env), fs::path("/home/op/.local/share"));
  vars = {{"XDG_DATA_HOME", ""}, {"HOME", "/home/op"}};
  EXPECT_EQ(*startup::user_data_dir(env), fs::path("/home/op/.local/share"));
  vars = {};
  auto none = startup::user_data_dir(env);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().starts_with("مسیر داده‌های برنامه در دسترس نیست: "))
      << none.error();
}

TEST_F(Startup, FailuresStopStartUpWithTheirSentence) {
  // A file where the data folder belongs.
  fs::create_directories(xdg_);
  std::ofstream(data_dir()) << "in the way";
  auto blocked = startup::setup_application(app_, options());
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("ساخت پوشه داده‌های برنامه ناموفق بود: "))
      << blocked.error();
  // More text than the fixed sentence is required: the system's reason has to follow it.
  EXPECT_GT(blocked.error().size(),
            std::string("ساخت پوشه داده‌های برنامه ناموفق بود: ").size());
  fs::remove(data_dir());

  // A file where the backups folder belongs.
  fs::create_directories(data_dir());
  // The data folder itself is now fine, so set-up gets one step further before it fails. Each
  // obstacle is removed before the next is laid.
  std::ofstream(data_dir() / "backups") << "in the way";
  auto no_backups = startup::setup_application(app_, options());
  ASSERT_FALSE(no_backups);
  EXPECT_TRUE(no_backups.error().starts_with("ساخت پوشه پشتیبان ناموفق بود: ")) << no_backups.error();
  fs::remove(data_dir() / "backups");

  // A database file that is not a database: the first step that touches it fails.
  std::ofstream(data_dir() / "tallyhub.db") << std::string(4096, 'x');
  auto broken = startup::setup_application(app_, options());
  ASSERT_FALSE(broken);
  // The two invisible marks, U+2066 and U+2069, isolate SQLite's English message so that it keeps
  // its own direction inside the Persian sentence.
  EXPECT_NE(broken.error().find("ناموفق بود: این فایل پایگاه داده برنامه نیست (\u2066file is not a database\u2069)"),
            std::string::npos)
      << broken.error();
  // After three failed starts the app still holds no database and main is still hidden.
  EXPECT_FALSE(app_.database());
  EXPECT_FALSE(app_.windows["main"].visible);
}

// What a restore or a backup killed part-way left in the data folder goes at start.
TEST_F(Startup, StartSweepsWhatKilledRestoresAndBackupsLeft) {
  // One leftover of each kind: a restore's working folder beside the database, and a backup's
  // partial file among the finished ones.
  const std::vector<fs::path> left = {data_dir() / ".restore-AbC123" / "chosen.db",
                                      data_dir() / "backups" / ".tallyhub-backup-AbC123.partial"};
  for (const fs::path& p : left) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "half a copy";
  }
  ASSERT_TRUE(startup::setup_application(app_, options()));
  for (const fs::path& p : left) EXPECT_FALSE(fs::exists(p)) << p;
  // The folder has to go too, not just the copy inside it.
  EXPECT_FALSE(fs::exists(data_dir() / ".restore-AbC123"));
}

// Another program's tallyhub.db stops start-up with a sentence, and not a byte of it is written.
TEST_F(Startup, AnotherProgramsDatabaseStopsStartUpUnwritten) {
  const fs::path db = data_dir() / "tallyhub.db";
  fs::create_directories(data_dir());
  {
    // The inner scope closes this connection before the bytes are read, so that the copy taken for
    // comparison is the file at rest.
    auto conn = db::open_connection(db);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->exec("CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('kept')"));
  }
  std::ifstream in(db, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), {});
  auto refused = startup::setup_application(app_, options());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), db::foreign_database_text(db));
  std::ifstream again(db, std::ios::binary);
  // Compared inside EXPECT_TRUE so that a failure does not print two whole database files.
  EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(again)), {}) == before);
  // A -wal file would show that the journal mode had been switched or a write begun before the
  // refusal.
  EXPECT_FALSE(fs::exists(db.string() + "-wal"));
  EXPECT_FALSE(app_.database());
}

TEST_F(Startup, VenueNameIsTrimmedAndBlankMeansTheDefault) {
  ASSERT_TRUE(startup::setup_application(app_, options()));
  const std::string def(db::kDefaultClubName);
  // Trimming covers Unicode spaces such as U+00A0 and U+3000 as well as tabs and line ends, but
  // only at the two ends: the space inside the first name stays.
  struct Case {
    std::string stored;
    std::string shown;
  } cases[] = {
      {"  گیم‌نت آرش \t", "گیم‌نت آرش"},
      {"\u00a0\u3000 Arena \n", "Arena"},
      {"   ", def},
      {"", def},
  };
  for (const auto& c : cases) {
    store_name(c.stored);
    EXPECT_EQ(startup::read_venue_name(data_dir() / "tallyhub.db"), c.shown) << c.stored;
  }
  // A database that cannot be opened gives the default name too, so the caller has no error to
  // handle.
  EXPECT_EQ(startup::read_venue_name(root_ / "no-such-folder" / "x.db"), def);
}

TEST_F(Startup, SplashScriptCarriesTheNameAsOneJsonString) {
  EXPECT_EQ(
      startup::splash_title_script(R"(Bar "X" \ 1)"),
      R"(var el = document.getElementById('splash-title') || document.querySelector('.title'); if (el) el.textContent = "Bar \"X\" \\ 1"; document.title = "Bar \"X\" \\ 1";)");
  // Bytes that are not UTF-8 cannot break the script.
  EXPECT_NE(startup::splash_title_script(std::string("a\xff") + "b")
                .find("\"a\xEF\xBF\xBD"
                      "b\""),
            std::string::npos);
}

TEST_F(Startup, AppReadyRevealsMainWithTheCurrentNameEveryTime) {
  ASSERT_TRUE(startup::setup_application(app_, options()));
  store_name(" Arena ");
  app_.log.clear();
  app_.emit("app-ready");
  // The name is read again from the database, not kept from set-up. Main is titled both before and
  // after it is shown, and the splash closes last, so there is no moment without a window.
  EXPECT_EQ(app_.log, (std::vector<std::string>{"title main Arena", "show main", "title main Arena", "focus main",
                                                "close splashscreen"}));
  EXPECT_TRUE(app_.windows["main"].visible);

  // A reload after a rename: retitled and focused again; no splash is left to close.
  store_name("Nova");
  app_.log.clear();
  app_.emit("app-ready");
  EXPECT_EQ(app_.log, (std::vector<std::string>{"title main Nova", "show main", "title main Nova", "focus main"}));
}

TEST_F(Startup, AppReadyWithoutDatabaseOrMainWindow) {
  // Called directly, without set-up, so nothing has been managed and there is no file to read a
  // name from.
  startup::on_app_ready(app_);  // no Database state yet: the default name
  EXPECT_EQ(app_.windows["main"].title, std::string(db::kDefaultClubName));
  app_.windows.clear();
  app_.windows["splashscreen"] = {};
  app_.log.clear();
  startup::on_app_ready(app_);
  // With main gone its requests fail, yet the splash must still be closed.
  EXPECT_EQ(app_.log, (std::vector<std::string>{"close splashscreen"}));
}

TEST_F(Startup, SplashFallbackRevealsAHiddenMainOnly) {
  std::vector<long> slept;
  // Stands in for the real wait: it notes the length and returns at once. True means that the full
  // time passed, false that the program is quitting.
  auto sleep = [&](std::chrono::milliseconds d) {
    slept.push_back(static_cast<long>(d.count()));
    return true;
  };
  app_.windows["main"].title = "Arena";
  // The fallback takes milliseconds, so 30 seconds reaches the sleeper as 30000.
  startup::splash_fallback(app_, std::chrono::seconds(30), sleep);
  EXPECT_EQ(slept, std::vector<long>{30000});
  EXPECT_EQ(app_.log, (std::vector<std::string>{"show main", "focus main", "close splashscreen"}));
  EXPECT_EQ(app_.windows["main"].title, "Arena");  // not retitled

  // After app-ready: main visible, splash gone — nothing to do.
  app_.log.clear();
  // The first call left exactly this state: it showed main and closed the splash.
  startup::splash_fallback(app_, std::chrono::seconds(30), sleep);
  EXPECT_TRUE(app_.log.empty());

  // A visibility question that fails leaves main alone but still closes the splash.
  FakeApp other;
  other.visibility_fails = true;
  startup::splash_fallback(other, std::chrono::milliseconds(0), sleep);
  EXPECT_EQ(other.log, (std::vector<std::string>{"close splashscreen"}));

  // A quit during the wait leaves every window as it is.
  FakeApp quitting;
  startup::splash_fallback(quitting, std::chrono::seconds(30), [](std::chrono::milliseconds) { return false; });
  EXPECT_TRUE(quitting.log.empty());
}

// Background threads hear a stop at once, and a quit waits, within its bound, for one whose
// work (a daily backup's copy) is under way.
TEST(BackgroundThreads, StopEndsWaitsAtOnceAndWaitsBoundedForWorkInProgress) {
  {
    startup::BackgroundThreads threads;
    std::atomic<bool> woke_early{false};
    // wait_for returns false when a stop cuts it short, so woke_early becomes true only if the
    // hour was not waited out.
    threads.start([&](const StopSignal& stop) { woke_early = !stop.wait_for(std::chrono::hours(1)); });
    EXPECT_TRUE(threads.stop(std::chrono::seconds(20)));
    EXPECT_TRUE(woke_early);
  }
  {
    startup::BackgroundThreads threads;
    std::promise<void> working;
    std::atomic<bool> finished{false};
    threads.start([&](const StopSignal&) {
      working.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      finished = true;
    });
    // Makes sure the work has begun before the stop. Otherwise stop could arrive before the thread
    // had started its work, and the test would not show that work in progress is waited for.
    working.get_future().wait();
    EXPECT_TRUE(threads.stop(std::chrono::seconds(20)));
    EXPECT_TRUE(finished) << "the work in progress was waited for";
  }
  {
    auto release = std::make_shared<std::promise<void>>();
    startup::BackgroundThreads threads;
    // This worker ignores the stop signal and waits at a gate. It holds its own copy of the shared
    // future, so the gate stays valid for as long as the thread needs it.
    threads.start([gate = release->get_future().share()](const StopSignal&) { gate.wait(); });
    EXPECT_FALSE(threads.stop(std::chrono::milliseconds(50))) << "the bound holds";
    // Opens the gate after the timed-out stop so that the worker can return.
    release->set_value();
  }
}

TEST_F(Startup, SecondStartUnminimizesAndFocusesWithoutShowing) {
  // Main is still hidden here, as during the splash: a second start must not reveal it early, so
  // no show is expected.
  startup::on_second_instance(app_);
  EXPECT_EQ(app_.log, (std::vector<std::string>{"unminimize main", "focus main"}));
  EXPECT_FALSE(app_.windows["main"].visible);
  app_.windows.erase("main");
  app_.log.clear();
  startup::on_second_instance(app_);
  // With no main window there is nothing to bring forward, and the splash is left alone.
  EXPECT_TRUE(app_.log.empty());
}

}  // namespace
