// The program's entry: builds the shell with its plugins, the configuration record on a thread
// with a large stack, and runs the shell until the application quits.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "main/startup.hpp"
#include "shell/app_context.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

using tallyhub::shell::AppContext;

constexpr size_t kConfigStack = 8u * 1024u * 1024u;

struct ConfigJob {
  tallyhub::shell::AssetTable assets;
  std::optional<AppContext> context;
};

// Builds the record on a thread with an 8 MiB stack and waits for it; exits with 101 when the
// thread cannot start or the builder fails on it.
AppContext build_context_on_large_stack(tallyhub::shell::AssetTable assets) {
  ConfigJob job{assets, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, kConfigStack) == 0 &&
                       pthread_create(
                           &thread, &attr,
                           [](void* p) -> void* {
                             auto* j = static_cast<ConfigJob*>(p);
                             try {
                               j->context = tallyhub::shell::build_app_context(j->assets);
                             } catch (const std::exception& e) {
                               std::fprintf(stderr, "building the application context failed: %s\n", e.what());
                             } catch (...) {
                               std::fprintf(stderr, "building the application context failed\n");
                             }
                             return nullptr;
                           },
                           &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.context) std::exit(101);
  return std::move(*job.context);
}

// The end-to-end tests start the program for WebKitWebDriver with this flag.
bool automation_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") return true;
  const char* env = std::getenv("TALLYHUB_AUTOMATION");
  return env && std::string_view(env) == "1";
}

// Tests shorten the splash fallback; production keeps its 30 s.
std::chrono::milliseconds splash_delay() {
  const char* env = std::getenv("TALLYHUB_SPLASH_FALLBACK_MS");
  if (!env || !*env) return tallyhub::startup::kSplashFallbackDelay;
  char* end = nullptr;
  const long long ms = std::strtoll(env, &end, 10);
  if (*end != '\0' || ms < 0) return tallyhub::startup::kSplashFallbackDelay;
  return std::chrono::milliseconds(ms);
}

}  // namespace

int main(int argc, char** argv) {
  // One web process for both windows draws without compositing: less memory, earlier first paint.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);

  tallyhub::startup::SetupOptions options;
  options.splash_delay = splash_delay();

  tallyhub::shell::gtk::ShellBuilder builder;
  builder.single_instance([](tallyhub::shell::App& app) { tallyhub::startup::on_second_instance(app); })
      .process()
      .updater()
      .dialogs()
      .file_system()
      .setup([options](tallyhub::shell::App& app) { return tallyhub::startup::setup_application(app, options); })
      .automation(automation_requested(argc, argv));

  AppContext context = build_context_on_large_stack(tallyhub::shell::embedded_assets());

  bool restart = false;
  auto status = builder.run(std::move(context), restart);
  // A daily backup in progress may finish its copy; the waiting threads end at once.
  (void)options.background->stop(tallyhub::startup::kQuitWaitForBackups);
  if (!status) {
    std::fprintf(stderr, "خطا در اجرای برنامه تالی هاب: %s\n", status.error().c_str());
    return 101;
  }
  if (restart) {
    // The running instance has let go of its name, so the new one starts as the primary.
    // By its real path, so the new process keeps the program's name.
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    execv(ec ? "/proc/self/exe" : self.c_str(), argv);
    std::fprintf(stderr, "restart failed: %s\n", std::strerror(errno));
    return 101;
  }
  return *status;
}
