#pragma once
// The command-line tool run as a separate process, as the program's neighbours run it: started,
// waited for, or killed at a chosen moment.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tallyhub::testing {

struct CliOutcome {
  bool killed = false;  // ended by our signal before it finished
  int status = -1;      // the exit status when it finished
  std::string out;
  std::string err;
  bool ok() const { return !killed && status == 0; }
};

class CliProcess {
 public:
  // Starts `tallyhub-cli --data-dir DIR --now NOW COMMAND ARGS` with its output kept in files.
  CliProcess(const std::filesystem::path& data_dir, int64_t now, const std::string& command, const std::string& args,
             const std::filesystem::path& scratch)
      : out_(scratch.string() + ".out"), err_(scratch.string() + ".err") {
    const char* cli = std::getenv("TALLYHUB_CLI");
    if (!cli) throw std::runtime_error("TALLYHUB_CLI is set by the build");
    std::vector<std::string> argv = {cli, "--data-dir", data_dir.string(), "--now", std::to_string(now), command};
    if (!args.empty()) argv.push_back(args);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    // Spawned, not forked: the tests start runs from several threads at once, and a forked child
    // that allocated before its exec could wait forever for an allocator lock another thread held
    // at the fork (seen under the address sanitizer).
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = ::posix_spawn(&pid_, raw[0], &files, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
      pid_ = -1;
      throw std::runtime_error("spawn failed");
    }
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;
  ~CliProcess() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Waits for the end; with `kill_after`, sends SIGKILL then unless it has ended by itself.
  CliOutcome finish(std::optional<std::chrono::microseconds> kill_after = std::nullopt) {
    CliOutcome r;
    int raw = 0;
    if (kill_after) {
      std::this_thread::sleep_for(*kill_after);
      if (::waitpid(pid_, &raw, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &raw, 0);
      }
    } else {
      ::waitpid(pid_, &raw, 0);
    }
    done_ = true;
    r.killed = WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out_);
    r.err = slurp(err_);
    std::error_code ec;
    std::filesystem::remove(out_, ec);
    std::filesystem::remove(err_, ec);
    return r;
  }

 private:
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string out_, err_;
  pid_t pid_ = -1;
  bool done_ = false;
};

// One run to its end.
inline CliOutcome run_cli(const std::filesystem::path& data_dir, int64_t now, const std::string& command,
                          const std::string& args = "") {
  CliProcess p(data_dir, now, command, args, data_dir.parent_path() / (data_dir.filename().string() + "-run"));
  return p.finish();
}

}  // namespace tallyhub::testing
