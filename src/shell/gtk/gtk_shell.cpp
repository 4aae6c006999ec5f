#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/router.hpp"
#include "shell/bridge.hpp"
#include "shell/content_policy.hpp"
#include "shell/page_bridge.hpp"
#include "shell/page_theme.hpp"
#include "shell/paths.hpp"

namespace tallyhub::shell::gtk {

namespace {

constexpr const char* kScheme = "tallyhub";
constexpr const char* kOrigin = "tallyhub://app";

bool is_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Runs `f` on the event loop and waits for its result; runs it at once on the loop's own thread.
template <class F>
auto on_main(F f) -> decltype(f()) {
  using R = decltype(f());
  if (is_main_thread()) return f();
  auto task = new std::packaged_task<R()>(std::move(f));
  auto future = task->get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<std::packaged_task<R()>*>(data);
        (*t)();
        delete t;
        return G_SOURCE_REMOVE;
      },
      task);
  return future.get();
}

// Posts `f` to the event loop without waiting.
void post_to_main(std::function<void()> f) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(f)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool is_app_uri(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  return u == kOrigin || u.starts_with(std::string(kOrigin) + "/");
}

Err no_window(std::string_view label) { return Err{"window " + std::string(label) + " not found"}; }

// The splash page's own background in each theme (splashscreen.html). Its window shows it
// until the page paints: without a compositing manager a transparent window is black meanwhile.
// The main page reports its theme with the event "theme"; the next start paints in it.
constexpr std::string_view kThemeEvent = "theme";
const char* start_page_background(std::string_view theme) { return theme == "light" ? "#fbf8f8" : "#110a0c"; }

}  // namespace

class GtkShell final : public App, public commands::Host, public PluginHost {
 public:
  GtkShell(AppContext context, std::function<Result<void>(App&)> setup, std::function<void(App&)> second,
           bool automation)
      : context_(std::move(context)), setup_(std::move(setup)), second_(std::move(second)), automation_(automation) {
    if (automation_) use_test_update_server();
    router_ = std::make_unique<commands::Router>(static_cast<commands::Host&>(*this));
    bridge_ = std::make_unique<Bridge>(context_, *router_, static_cast<PluginHost&>(*this));
  }

  Result<int> run(bool& restart) {
    GApplicationFlags flags = automation_ ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
    app_ = gtk_application_new(context_.identity.identifier.c_str(), flags);
    g_signal_connect(app_, "activate",
                     G_CALLBACK(+[](GtkApplication*, gpointer self) { static_cast<GtkShell*>(self)->activate(); }),
                     this);
    // Registering before the run tells a shell that cannot start (the bus refused us) from a
    // second start that handed over to the running instance; the run alone answers 1 for both.
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
      std::string text = error ? error->message : "the application could not be registered";
      if (error) g_error_free(error);
      return Err{text};
    }
    // The command line is not read: argv stays with us.
    const int status = g_application_run(G_APPLICATION(app_), 0, nullptr);
    // A backup or restore task in progress may finish before the process ends or restarts.
    (void)router_->wait_idle_for(kQuitWaitForTasks);
    restart = restart_;
    if (fatal_) return Err{*fatal_};
    return exit_code_ ? exit_code_ : status;
  }

  // App
  bool has_window(std::string_view label) override {
    return on_main([&] { return find(label) != nullptr; });
  }
  Result<void> set_title(std::string_view label, std::string_view title) override {
    return on_main([&]() -> Result<void> {
      Window* w = find(label);
      if (!w) return no_window(label);
      gtk_window_set_title(w->window, std::string(title).c_str());
      return ok();
    });
  }
  Result<void> show(std::string_view label) override {
    return on_main([&]() -> Result<void> {
      Window* w = find(label);
      if (!w) return no_window(label);
      gtk_widget_show(GTK_WIDGET(w->window));
      return ok();
    });
  }
  Result<void> unminimize(std::string_view label) override {
    return on_main([&]() -> Result<void> {
      Window* w = find(label);
      if (!w) return no_window(label);
      gtk_window_deiconify(w->window);
      return ok();
    });
  }
  Result<void> set_focus(std::string_view label) override {
    return on_main([&]() -> Result<void> {
      Window* w = find(label);
      if (!w) return no_window(label);
      // Presenting a hidden window would also show it; focus asks for nothing more.
      if (!gtk_widget_get_visible(GTK_WIDGET(w->window))) return Err{"window is hidden"};
      gtk_window_present(w->window);
      gtk_widget_grab_focus(GTK_WIDGET(w->view));
      return ok();
    });
  }
  Result<bool> is_visible(std::string_view label) override {
    return on_main([&]() -> Result<bool> {
      Window* w = find(label);
      if (!w) return no_window(label);
      return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w->window)));
    });
  }
  Result<void> close(std::string_view label) override {
    return on_main([&]() -> Result<void> {
      Window* w = find(label);
      if (!w) return no_window(label);
      gtk_widget_destroy(GTK_WIDGET(w->window));  // the destroy handler forgets it
      return ok();
    });
  }
  Result<void> eval(std::string_view label, std::string_view script) override {
    return on_main([&]() -> Result<void> {
      Window* w = find(label);
      if (!w) return no_window(label);
      // A script sent before the page has loaded waits for it, so it lands in the page itself.
      if (!w->page_loaded) {
        w->pending_scripts.emplace_back(script);
        return ok();
      }
      run_script(w->view, std::string(script));
      return ok();
    });
  }
  void listen(std::string event, std::function<void(const commands::json&)> handler) override {
    // The end-to-end run of the splash fallback needs a page whose "ready" nobody hears; only
    // an automated run may ask for that.
    if (automation_ && event == "app-ready" && g_strcmp0(g_getenv("TALLYHUB_E2E_IGNORE_APP_READY"), "1") == 0) return;
    bridge_->listen(std::move(event), std::move(handler));
  }
  const AppContext& context() const override { return context_; }
  void manage_database(db::Database database) override {
    {
      std::lock_guard lock(state_mutex_);
      database_ = database;
    }
    router_->set_database(std::move(database));
  }
  std::optional<db::Database> database() const override {
    std::lock_guard lock(state_mutex_);
    return database_;
  }

  // Host
  void set_window_title(std::string_view label, std::string_view title) override { (void)set_title(label, title); }
  Result<void> open_with_default_handler(const std::string& target) override {
    return on_main([&]() -> Result<void> {
      std::string uri;
      if (target.starts_with("http://") || target.starts_with("https://")) {
        uri = target;
      } else {
        GError* error = nullptr;
        g_autofree char* absolute = g_canonicalize_filename(target.c_str(), nullptr);
        g_autofree char* file_uri = g_filename_to_uri(absolute, nullptr, &error);
        if (!file_uri) {
          g_message("open %s: %s", target.c_str(), error->message);
          g_error_free(error);
          return Err{std::string(commands::kDefaultHandlerFailed)};
        }
        uri = file_uri;
      }
      // GIO hands the address to the desktop's default application as one argument; no shell
      // ever parses it. It does not wait for the application.
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        // GIO's texts are English: the page gets ours, the log keeps GIO's.
        const bool no_handler = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
        g_message("open %s: %s", uri.c_str(), error ? error->message : "failed");
        if (error) g_error_free(error);
        return Err{std::string(no_handler ? commands::kNoDefaultHandler : commands::kDefaultHandlerFailed)};
      }
      return ok();
    });
  }

  // PluginHost
  void open_dialog(std::string_view parent_label, const OpenDialogOptions& options,
                   std::function<void(std::vector<std::string>)> done) override {
    // End-to-end runs stand in for the person at the chooser: the answer is the text of the
    // file TALLYHUB_E2E_CHOOSER names (empty: cancelled). Only in automation mode.
    if (const char* answer = automation_ ? g_getenv("TALLYHUB_E2E_CHOOSER") : nullptr) {
      std::vector<std::string> paths;
      gchar* text = nullptr;
      if (g_file_get_contents(answer, &text, nullptr, nullptr)) {
        std::string path = g_strstrip(text);
        if (!path.empty()) paths.push_back(std::move(path));
        g_free(text);
      }
      done(std::move(paths));
      return;
    }
    Window* parent = find(parent_label);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        options.title ? options.title->c_str() : nullptr, parent ? parent->window : nullptr,
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, options.multiple);
    gtk_file_chooser_set_local_only(fc, TRUE);
    if (options.default_path) gtk_file_chooser_set_current_folder(fc, options.default_path->c_str());
    for (const auto& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) {
        // Extensions match in any letter case ("*.[jJ][pP][gG]").
        std::string pattern = "*.";
        for (unsigned char c : ext) {
          if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(g_ascii_tolower(c));
            pattern += static_cast<char>(g_ascii_toupper(c));
            pattern += ']';
          } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
          } else {
            pattern += static_cast<char>(c);
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(fc, filter);
    }
    auto* pending = new std::function<void(std::vector<std::string>)>(std::move(done));
    g_object_set_data_full(G_OBJECT(chooser), "tallyhub-done", pending,
                           [](gpointer p) { delete static_cast<std::function<void(std::vector<std::string>)>*>(p); });
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer) {
                       std::vector<std::string> paths;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                         for (GSList* it = files; it; it = it->next) {
                           paths.emplace_back(static_cast<char*>(it->data));
                           g_free(it->data);
                         }
                         g_slist_free(files);
                       }
                       auto* cb = static_cast<std::function<void(std::vector<std::string>)>*>(
                           g_object_get_data(G_OBJECT(dialog), "tallyhub-done"));
                       (*cb)(std::move(paths));
                       g_object_unref(dialog);
                     }),
                     nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }
  void restart() override {
    post_to_main([this] {
      restart_ = true;
      quit_after_pages();
    });
  }
  void exit(int code) override {
    post_to_main([this, code] {
      exit_code_ = code;
      quit_after_pages();
    });
  }
  void deliver_to_page(std::string_view label, uint64_t listener_id, std::string_view event,
                       const commands::json& payload) override {
    std::string script = page_event_script(listener_id, event, payload);
    std::string l(label);
    post_to_main([this, l, script] { (void)eval(l, script); });
  }
  void deliver_to_channel(std::string_view label, uint64_t channel, const commands::json& message) override {
    // Posted like every other message of the call, so the page sees them before its reply.
    commands::json detail{{"id", channel}, {"message", message}};
    std::string script = "window.dispatchEvent(new CustomEvent('tallyhub-channel', {detail: " +
                         detail.dump(-1, ' ', false, commands::json::error_handler_t::replace) + "}));";
    std::string l(label);
    post_to_main([this, l, script] { (void)eval(l, script); });
  }

 private:
  struct Window {
    std::string label;
    std::string page;  // the one page it shows ("index.html")
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool page_loaded = false;
    bool closing = false;      // its page is sending what it holds; the window goes after that
    bool see_through = false;  // drawn by its page alone, over the desktop
    std::vector<std::string> pending_scripts;
    GtkShell* shell = nullptr;
  };

  // One wait for pages to send what they hold: `then` runs once, when every page has answered
  // or kCloseWaitForPage has passed, whichever comes first, with whether a page kept its window.
  struct PageWait {
    int unanswered = 0;
    bool over = false;
    bool kept = false;
    guint timer = 0;
    GCancellable* cancel = g_cancellable_new();
    std::function<void(bool kept)> then;
    ~PageWait() { g_object_unref(cancel); }
    void finish() {
      if (over) return;
      over = true;
      if (timer) g_source_remove(timer);
      timer = 0;
      g_cancellable_cancel(cancel);
      auto run = std::move(then);
      run(kept);
    }
  };

  // What a quit asks of a page: send what it still holds (an autosave waiting out its pause).
  static constexpr const char* kFlushScript =
      "return window.__TALLYHUB_FLUSH__ ? window.__TALLYHUB_FLUSH__().then(() => true, () => true) : true;";
  // What the close button asks: the same, unless a dialog holds unsaved input; the page then
  // answers false, keeps its window and asks the operator itself.
  static constexpr const char* kCloseScript =
      "if (window.__TALLYHUB_CLOSE__) return window.__TALLYHUB_CLOSE__().then((v) => v !== false, () => true);"
      "return window.__TALLYHUB_FLUSH__ ? window.__TALLYHUB_FLUSH__().then(() => true, () => true) : true;";

  // Runs `script` in the pages of `labels` (through what the page registered) and runs `then`
  // once they have answered (or at the bound). A page without one answers at once.
  void after_pages_answer(const std::vector<std::string>& labels, const char* script,
                          std::function<void(bool kept)> then) {
    auto wait = std::make_shared<PageWait>();
    wait->then = std::move(then);
    for (const auto& label : labels) {
      Window* w = find(label);
      if (!w || !w->page_loaded) continue;
      ++wait->unanswered;
      webkit_web_view_call_async_javascript_function(
          w->view, script, -1, nullptr, nullptr, nullptr, wait->cancel,
          +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<PageWait>> held(static_cast<std::shared_ptr<PageWait>*>(data));
            PageWait& pages = **held;
            // Only a plain false keeps the window: a failed script or a gone page counts as done.
            if (JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
              if (jsc_value_is_boolean(value) && !jsc_value_to_boolean(value)) pages.kept = true;
              g_object_unref(value);
            }
            if (--pages.unanswered == 0) pages.finish();
          },
          new std::shared_ptr<PageWait>(wait));
    }
    if (wait->unanswered == 0) {
      wait->finish();
      return;
    }
    // The timer's hold on the wait is let go when its source goes, whichever way it goes.
    wait->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(kCloseWaitForPage.count()),
        +[](gpointer data) -> gboolean {
          auto& w = **static_cast<std::shared_ptr<PageWait>*>(data);
          w.timer = 0;  // this source ends by returning G_SOURCE_REMOVE
          w.finish();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<PageWait>(wait),
        +[](gpointer data) { delete static_cast<std::shared_ptr<PageWait>*>(data); });
  }

  // The window manager's close: the page first sends what it holds, then the window goes; a
  // page whose dialog holds unsaved input keeps it and asks the operator.
  gboolean on_delete(Window* win) {
    if (win->closing) return TRUE;  // already waiting for its page
    win->closing = true;
    std::string label = win->label;
    after_pages_answer({label}, kCloseScript, [this, label](bool kept) {
      Window* w = find(label);
      if (!w) return;
      if (kept) {
        w->closing = false;
        return;
      }
      gtk_widget_destroy(GTK_WIDGET(w->window));
    });
    return TRUE;
  }

  // A quit or a restart: every page first sends what it holds.
  void quit_after_pages() {
    if (quitting_) return;
    quitting_ = true;
    std::vector<std::string> labels;
    for (const auto& w : windows_) labels.push_back(w->label);
    after_pages_answer(labels, kFlushScript, [this](bool) { g_application_quit(G_APPLICATION(app_)); });
  }

  Window* find(std::string_view label) {
    for (auto& w : windows_)
      if (w->label == label) return w.get();
    return nullptr;
  }
  Window* find_view(WebKitWebView* view) {
    for (auto& w : windows_)
      if (w->view == view) return w.get();
    return nullptr;
  }

  static void run_script(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void activate() {
    if (started_) {
      if (second_) second_(*this);
      return;
    }
    started_ = true;
    gtk_window_set_default_icon(icon());
    create_web_context();
    remember_page_theme();
    for (const auto& def : context_.windows) create_window(def);
    Result<void> setup = ok();
    try {
      setup = setup_ ? setup_(*this) : ok();
    } catch (const std::exception& e) {
      setup = Err{e.what()};
    }
    if (!setup) {
      // Start-up is abandoned: nothing is revealed and the process ends with the reason.
      fatal_ = setup.error();
      for (auto& w : windows_) gtk_widget_hide(GTK_WIDGET(w->window));
      g_application_quit(G_APPLICATION(app_));
    }
  }

  GdkPixbuf* icon() {
    GBytes* bytes = g_bytes_new(context_.default_icon.data(), context_.default_icon.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    g_bytes_unref(bytes);
    return pixbuf;
  }

  // The theme the main page last reported, and a listener that keeps the file up to date.
  void remember_page_theme() {
    auto base = user_data_dir(process_environment);
    if (!base) return;
    theme_file_ = *base / context_.identity.identifier / kPageThemeFile;
    StoredPageTheme stored = read_page_theme(theme_file_);
    page_theme_ = stored.theme;
    // A link, a FIFO or a large file in its place is not ours: ours takes its place.
    if (stored.odd) (void)write_page_theme(theme_file_, page_theme_);
    bridge_->listen(std::string(kThemeEvent), [this](const commands::json& payload) {
      if (!payload.is_string()) return;
      const std::string theme = payload.get<std::string>() == "light" ? "light" : "dark";
      if (theme == page_theme_) return;
      page_theme_ = theme;
      (void)write_page_theme(theme_file_, page_theme_);
      // A page loaded again (a reload after a restore) shows the theme it is in until it paints.
      GdkRGBA background{};
      gdk_rgba_parse(&background, start_page_background(page_theme_));
      for (auto& w : windows_)
        if (!w->see_through && w->view) webkit_web_view_set_background_color(w->view, &background);
    });
  }

  void create_web_context() {
    // Local storage and caches persist under the data folder, so both pages share one origin's
    // storage from run to run.
    WebKitWebsiteDataManager* data = nullptr;
    auto base = user_data_dir(process_environment);
    if (base) {
      const std::string dir = (*base / context_.identity.identifier / "webview").string();
      g_autofree char* cache =
          g_build_filename(g_get_user_cache_dir(), context_.identity.identifier.c_str(), "webview", nullptr);
      data =
          webkit_website_data_manager_new("base-data-directory", dir.c_str(), "base-cache-directory", cache, nullptr);
    } else {
      data = webkit_website_data_manager_new_ephemeral();
    }
    web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    webkit_web_context_register_uri_scheme(
        web_context_, kScheme,
        +[](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkShell*>(self)->serve(request); }, this,
        nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started",
                       G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                         static_cast<GtkShell*>(self)->automation_started(session);
                       }),
                       this);
    }
  }

  // An automated run may point the updater at the test's own server and key; the release
  // program asks only the address and key of its build (an https address all the same: the
  // updater refuses any other).
  void use_test_update_server() {
    auto& settings = context_.plugin_settings["updater"];
    if (const char* endpoint = g_getenv("TALLYHUB_E2E_UPDATER_ENDPOINT"); endpoint && *endpoint)
      settings["endpoints"] = commands::ojson::array({endpoint});
    if (const char* key = g_getenv("TALLYHUB_E2E_UPDATER_PUBKEY"); key && *key) settings["pubkey"] = key;
  }

  void automation_started(WebKitAutomationSession* session) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, context_.identity.product_name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(context_.package.version.major),
                                        static_cast<guint64>(context_.package.version.minor),
                                        static_cast<guint64>(context_.package.version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The driver's browsing context is the program's own main window.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                       auto* shell = static_cast<GtkShell*>(self);
                       Window* w = shell->find(kMainWindow);
                       if (!w) w = shell->windows_.empty() ? nullptr : shell->windows_.front().get();
                       return w ? w->view : nullptr;
                     }),
                     this);
  }

  void serve(WebKitURISchemeRequest* request) {
    // Only tallyhub://app/… names our files.
    if (!is_app_uri(webkit_uri_scheme_request_get_uri(request))) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path && std::string_view(path).starts_with(ReplyStore::kPathPrefix)) return serve_reply(request, path);
    auto asset = resolve_request(context_.assets, path);
    if (!asset) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* bytes = new std::vector<uint8_t>(std::move(asset->bytes));
    // A page's policy allows its own inline scripts; everything else carries the same sources.
    const bool page = mime_type(asset->key) == "text/html";
    std::string policy = content_security_policy(
        page ? std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : std::string_view{});
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, bytes);
    Answer answer{content_type(asset->key), std::move(policy), false};
    if (const guint hold = page_hold_ms(path)) return finish_later(request, body, std::move(answer), hold);
    finish_request(request, body, answer);
  }

  // An automated run may hold a start page back, to look at its window before the first paint.
  guint page_hold_ms(const char* path) const {
    if (!automation_ || !path) return 0;
    const char* ms = g_strcmp0(path, "/splashscreen.html") == 0 ? g_getenv("TALLYHUB_E2E_HOLD_SPLASH_MS")
                     : g_strcmp0(path, "/index.html") == 0      ? g_getenv("TALLYHUB_E2E_HOLD_MAIN_MS")
                                                                : nullptr;
    return ms ? static_cast<guint>(g_ascii_strtoull(ms, nullptr, 10)) : 0;
  }

  // What goes out with a response's body.
  struct Answer {
    std::string type;
    std::string policy;  // the content-security policy
    bool type_header;    // the type also as a Content-Type header, which a page's fetch can
                         // read (the type alone is not shown to it)
  };

  static void finish_later(WebKitURISchemeRequest* request, GBytes* body, Answer answer, guint ms) {
    struct Held {
      WebKitURISchemeRequest* request;
      GBytes* body;
      Answer answer;
    };
    auto* held = new Held{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), body, std::move(answer)};
    g_timeout_add(
        ms,
        +[](gpointer data) -> gboolean {
          auto* h = static_cast<Held*>(data);
          finish_request(h->request, h->body, h->answer);
          g_object_unref(h->request);
          delete h;
          return G_SOURCE_REMOVE;
        },
        held);
  }

  // A part of a reply kept for the page, served once; its bytes are handed over without a copy.
  void serve_reply(WebKitURISchemeRequest* request, std::string_view path) {
    std::optional<ReplyStore::Part> part = replies_->take(path);
    if (!part) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const std::string_view data = part->bytes();
    const char* type = part->content_type();
    auto* keep = new ReplyStore::Part(std::move(*part));
    GBytes* bytes = g_bytes_new_with_free_func(
        data.data(), data.size(), [](gpointer p) { delete static_cast<ReplyStore::Part*>(p); }, keep);
    finish_request(request, bytes, Answer{type, content_security_policy(), true});
  }

  // Answers a request with the body (taken over), its content type and its policy.
  static void finish_request(WebKitURISchemeRequest* request, GBytes* body, const Answer& answer) {
    const gsize length = g_bytes_get_size(body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_content_type(response, answer.type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (answer.type_header) soup_message_headers_replace(headers, "Content-Type", answer.type.c_str());
    soup_message_headers_replace(headers, "Content-Security-Policy", answer.policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers over
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  void create_window(const WindowConfig& def) {
    auto w = std::make_unique<Window>();
    w->label = def.label;
    w->page = def.url;
    w->shell = this;
    w->window = GTK_WINDOW(gtk_application_window_new(app_));
    gtk_window_set_title(w->window, def.title.c_str());
    gtk_window_set_default_size(w->window, static_cast<int>(def.width), static_cast<int>(def.height));
    if (def.min_width && def.min_height) {
      GdkGeometry hints{};
      hints.min_width = static_cast<int>(*def.min_width);
      hints.min_height = static_cast<int>(*def.min_height);
      gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (def.center) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(w->window, def.resizable);
    gtk_window_set_decorated(w->window, def.decorations);
    gtk_window_set_skip_taskbar_hint(w->window, def.skip_taskbar);
    gtk_window_set_skip_pager_hint(w->window, def.skip_taskbar);
    gtk_window_set_focus_on_map(w->window, def.focus);
    gtk_window_set_accept_focus(w->window, TRUE);
    // A transparent window is see-through only under a compositing manager. Every other
    // window and its view take the page's background, so the moments before the page has
    // painted show its colour rather than the toolkit's light grey.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(w->window));
    const bool see_through = def.transparent && gdk_screen_is_composited(screen);
    w->see_through = see_through;
    GdkRGBA page_background{};
    gdk_rgba_parse(&page_background, start_page_background(page_theme_));
    if (see_through) {
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(w->window), rgba);
      gtk_widget_set_app_paintable(GTK_WIDGET(w->window), TRUE);
    } else {
      GtkCssProvider* css = gtk_css_provider_new();
      const std::string rule = std::string("window { background-color: ") + start_page_background(page_theme_) + "; }";
      gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w->window)), GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(css);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(std::string(kPageBridgeScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-with-reply-received::tallyhub",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer window) -> gboolean {
                       auto* win = static_cast<Window*>(window);
                       return win->shell->on_message(win, value, reply);
                     }),
                     w.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(kPageMessageHandler).c_str(), nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    // The time-up alarm must sound after a restart with bills running, before anyone touches the
    // window: media may play, and the audio context may run, without a click.
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // An automated run reads the pages' console, where the engine reports what a policy refused.
    if (automation_) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

    // The second view is related to the first: one web process serves both windows.
    WebKitWebView* related = windows_.empty() ? nullptr : windows_.front()->view;
    if (related) {
      // A related view takes the automation flag of the view it is related to.
      w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                             content, "settings", settings, "website-policies", policies, nullptr));
    } else {
      w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                             content, "settings", settings, "website-policies", policies,
                                             "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    }
    g_object_unref(content);
    g_object_unref(settings);
    g_object_unref(policies);
    if (see_through) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(w->view, &clear);
    } else {
      webkit_web_view_set_background_color(w->view, &page_background);
    }

    g_signal_connect(w->view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer window) -> gboolean {
                       auto* win = static_cast<Window*>(window);
                       return win->shell->decide_policy(win, decision, type);
                     }),
                     w.get());
    // No page opens windows of its own.
    g_signal_connect(
        w->view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer window) {
                       auto* win = static_cast<Window*>(window);
                       if (event == WEBKIT_LOAD_STARTED) win->page_loaded = false;
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       win->page_loaded = true;
                       auto scripts = std::move(win->pending_scripts);
                       win->pending_scripts.clear();
                       for (const auto& s : scripts) run_script(win->view, s);
                     }),
                     w.get());
    if (automation_) {
      // The driver closes its browsing context at the end of a session.
      g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                         gtk_widget_destroy(GTK_WIDGET(static_cast<Window*>(window)->window));
                       }),
                       w.get());
    }
    g_signal_connect(w->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer window) -> gboolean {
                       auto* win = static_cast<Window*>(window);
                       return win->shell->on_delete(win);
                     }),
                     w.get());
    g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer window) {
                       auto* win = static_cast<Window*>(window);
                       win->shell->forget(win);
                     }),
                     w.get());

    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));
    const std::string uri = std::string(kOrigin) + "/" + def.url;
    webkit_web_view_load_uri(w->view, uri.c_str());
    if (def.visible) gtk_widget_show(GTK_WIDGET(w->window));
    windows_.push_back(std::move(w));
  }

  void forget(Window* win) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if (it->get() == win) {
        windows_.erase(it);
        return;
      }
    }
  }

  gboolean decide_policy(const Window* win, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // A window shows its own page and no other: the main window that loaded the splash page
      // (or a script file) would stay on it, with the main window's grants.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (uri && shows_window_page(context_.assets, kOrigin, uri, win->page)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Navigation stays inside the application: any other address (a dropped file, a link
    // to the web) is refused.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (is_app_uri(webkit_uri_request_get_uri(request))) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  // One message from a page: {cmd, args} with args as JSON text.
  gboolean on_message(Window* win, JSCValue* value, WebKitScriptMessageReply* reply) {
    std::string cmd, args;
    bool by_address = false;
    if (jsc_value_is_object(value)) {
      JSCValue* c = jsc_value_object_get_property(value, "cmd");
      JSCValue* a = jsc_value_object_get_property(value, "args");
      JSCValue* r = jsc_value_object_get_property(value, "reply");
      if (jsc_value_is_string(c)) {
        g_autofree char* s = jsc_value_to_string(c);
        cmd = s;
      }
      if (jsc_value_is_string(a)) {
        g_autofree char* s = jsc_value_to_string(a);
        args = s;
      }
      if (jsc_value_is_string(r)) {
        g_autofree char* s = jsc_value_to_string(r);
        by_address = std::string_view(s) == "url";
      }
      g_object_unref(c);
      g_object_unref(a);
      g_object_unref(r);
    }
    auto answer = std::make_shared<PendingReply>(jsc_value_get_context(value), reply, replies_, by_address);
    // Only pages served by our own scheme may talk to the program.
    if (!is_app_uri(webkit_web_view_get_uri(win->view))) {
      answer->finish(PreparedReply{commands::Response{false, not_allowed_text(cmd), std::nullopt}, std::nullopt});
      return TRUE;
    }
    commands::Responder respond = [answer](commands::Response response) {
      // Task commands answer from worker threads, where a reply going by address is also
      // packed; the reply itself is made on the event loop.
      post_to_main([answer, prepared = prepare_message_reply(std::move(response), answer->by_address)]() mutable {
        answer->finish(std::move(prepared));
      });
    };
    bridge_->handle(cmd, args, Caller{win->label, true}, std::move(respond));
    return TRUE;
  }

  // A page's call that is still to be answered; answered once, on the event loop.
  struct PendingReply {
    JSCContext* context;
    WebKitScriptMessageReply* reply;
    std::shared_ptr<ReplyStore> store;
    bool by_address;  // the page asked for the reply's address
    bool done = false;
    PendingReply(JSCContext* c, WebKitScriptMessageReply* r, std::shared_ptr<ReplyStore> s, bool address)
        : context(JSC_CONTEXT(g_object_ref(c))),
          reply(webkit_script_message_reply_ref(r)),
          store(std::move(s)),
          by_address(address) {}
    ~PendingReply() {
      if (!done) webkit_script_message_reply_return_error_message(reply, kNoReplyText);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
    void finish(PreparedReply prepared) {
      if (done) return;
      done = true;
      const AddressReply encoded = encode_message_reply(std::move(prepared), *store, kOrigin);
      JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
      JSCValue* ok_value = jsc_value_new_boolean(context, encoded.reply.ok);
      jsc_value_object_set_property(object, "ok", ok_value);
      g_object_unref(ok_value);
      JSCValue* payload = jsc_value_new_string(context, encoded.reply.text.c_str());
      jsc_value_object_set_property(object, encoded.reply.key.c_str(), payload);
      g_object_unref(payload);
      if (encoded.parts > 0) {
        JSCValue* parts = jsc_value_new_number(context, static_cast<double>(encoded.parts));
        jsc_value_object_set_property(object, "parts", parts);
        g_object_unref(parts);
      }
      webkit_script_message_reply_return_value(reply, object);
      g_object_unref(object);
    }
  };

  AppContext context_;
  std::function<Result<void>(App&)> setup_;
  std::function<void(App&)> second_;
  bool automation_;
  std::unique_ptr<commands::Router> router_;
  std::unique_ptr<Bridge> bridge_;
  std::shared_ptr<ReplyStore> replies_ = std::make_shared<ReplyStore>();  // touched on the event loop only
  GtkApplication* app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<Window>> windows_;  // touched on the event loop only
  mutable std::mutex state_mutex_;
  std::optional<db::Database> database_;
  std::filesystem::path theme_file_;
  std::string page_theme_;  // "light", or anything else for dark
  bool started_ = false;
  bool restart_ = false;
  bool quitting_ = false;
  int exit_code_ = 0;
  std::optional<std::string> fatal_;
};

ShellBuilder& ShellBuilder::single_instance(std::function<void(App&)> on_second_instance) {
  plugins_.push_back("single-instance");
  on_second_instance_ = std::move(on_second_instance);
  return *this;
}
ShellBuilder& ShellBuilder::process() {
  plugins_.push_back("process");
  return *this;
}
ShellBuilder& ShellBuilder::updater() {
  plugins_.push_back("updater");
  return *this;
}
ShellBuilder& ShellBuilder::dialogs() {
  plugins_.push_back("dialog");
  return *this;
}
ShellBuilder& ShellBuilder::file_system() {
  plugins_.push_back("fs");
  return *this;
}
ShellBuilder& ShellBuilder::setup(std::function<Result<void>(App&)> hook) {
  setup_ = std::move(hook);
  return *this;
}
ShellBuilder& ShellBuilder::automation(bool on) {
  automation_ = on;
  return *this;
}

Result<int> ShellBuilder::run(AppContext context, bool& restart) {
  if (!gtk_init_check(nullptr, nullptr)) return Err{"cannot open the display"};
  // The shell lives until the process ends: detached threads keep a handle to it.
  auto* shell = new GtkShell(std::move(context), setup_, on_second_instance_, automation_);
  return shell->run(restart);
}

}  // namespace tallyhub::shell::gtk
