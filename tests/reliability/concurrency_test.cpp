// Several tallyhub-cli processes at once, as the program, the tool and the backup task meet on
// one database file: no writer fails with "locked", the totals are exact, and every backup that
// reports success has its file, whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/backup_files.hpp"
#include "commands/json.hpp"
#include "commands/restore.hpp"
#include "database/database.hpp"
#include "reliability/cli_process.hpp"
#include "support/test_db.hpp"

namespace tallyhub::testing {
namespace {

namespace fs = std::filesystem;
using commands::json;

constexpr int64_t kNow = 1700000000;

int64_t scalar_of(const fs::path& file, const std::string& sql) {
  auto conn = db::open_connection(file);
  if (!conn) throw std::runtime_error(conn.error());
  auto st = conn->prepare(sql);
  if (!st) throw std::runtime_error(st.error());
  auto row = st->step();
  if (!row || !*row) throw std::runtime_error("no row: " + sql);
  return st->int64(0);
}

std::vector<std::string> texts_of(const fs::path& file, const std::string& sql) {
  auto conn = db::open_connection(file);
  if (!conn) throw std::runtime_error(conn.error());
  auto st = conn->prepare(sql);
  if (!st) throw std::runtime_error(st.error());
  std::vector<std::string> out;
  while (true) {
    auto row = st->step();
    if (!row) throw std::runtime_error(row.error());
    if (!*row) return out;
    out.push_back(st->text(0));
  }
}

bool whole(const fs::path& file) {
  auto conn = db::open_connection(file);
  if (!conn) return false;
  auto st = conn->prepare("PRAGMA integrity_check");
  if (!st) return false;
  auto row = st->step();
  return row && *row && st->text(0) == "ok";
}

class Concurrency : public ::testing::Test {
 public:
  Concurrency() {
    fs::remove_all(dir_);
    const CliOutcome made = run_cli(dir_, kNow, "save_customer", R"({"input":{"firstName":"Sara"}})");
    if (!made.ok()) throw std::runtime_error(made.err);
    customer_ = std::stoll(made.out);
  }
  ~Concurrency() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path db() const { return dir_ / "tallyhub.db"; }
  // A run of its own: the scratch name keeps parallel runs' output apart.
  CliOutcome run(int64_t now, const std::string& command, const std::string& args = "") {
    const fs::path scratch = dir_.parent_path() / (dir_.filename().string() + "-" + std::to_string(next_++));
    CliProcess p(dir_, now, command, args, scratch);
    return p.finish();
  }
  std::string charge(int64_t amount) const {
    return json{{"customerId", customer_}, {"amount", amount}, {"giftAmount", 0}, {"method", "cash"}, {"note", ""}}
        .dump();
  }
  // Runs `per_writer` calls of `step` in each of `writers` threads at once; the failures' texts.
  std::vector<std::string> writers(int writers, int per_writer,
                                   const std::function<CliOutcome(Concurrency&, int, int)>& step) {
    std::mutex m;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
      threads.emplace_back([&, w] {
        for (int i = 0; i < per_writer; ++i) {
          const CliOutcome r = step(*this, w, i);
          if (!r.ok()) {
            std::lock_guard lock(m);
            failures.push_back(r.err);
          }
        }
      });
    for (auto& t : threads) t.join();
    return failures;
  }

  fs::path dir_ = fs::temp_directory_path() / ("tallyhub-concurrency-" + std::to_string(::getpid()));
  int64_t customer_ = 0;
  std::atomic<int> next_{0};
};

TEST_F(Concurrency, WritersAtOnceNeverFailWithLockedAndTotalsAreExact) {
  const int64_t stock_before = scalar_of(db(), "SELECT stock FROM products WHERE id = 1");
  const int kWriters = 6, kEach = 10;
  const auto failures = writers(kWriters, kEach, [](Concurrency& t, int, int i) {
    // Both read before they write: the pattern that met a busy database at once.
    if (i % 2 == 0) return t.run(kNow, "charge_wallet", t.charge(1000));
    return t.run(kNow, "restock_product", R"({"productId":1,"quantity":1,"unitCost":100,"note":""})");
  });
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures.front();
  EXPECT_EQ(
      scalar_of(db(), "SELECT SUM(amount) FROM wallet_transactions WHERE customer_id = " + std::to_string(customer_)),
      kWriters * kEach / 2 * 1000);
  EXPECT_EQ(scalar_of(db(), "SELECT stock FROM products WHERE id = 1"), stock_before + kWriters * kEach / 2);
}

TEST_F(Concurrency, BackupsInTheSameSecondAndBackupsOrARestoreBesideWritersKeepEverythingWhole) {
  const fs::path folder = dir_ / "kept";
  ASSERT_TRUE(run(kNow, "set_backup_destination", json{{"destination", folder.string()}}.dump()).ok());

  int successes = 0;
  for (int pair = 0; pair < 12; ++pair) {
    const int64_t now = kNow + 10 * pair;
    std::vector<std::unique_ptr<CliProcess>> both;
    for (int k = 0; k < 2; ++k)
      both.push_back(
          std::make_unique<CliProcess>(dir_, now, "run_backup_now", "",
                                       dir_.parent_path() / (dir_.filename().string() + "-race-" + std::to_string(k))));
    std::vector<CliOutcome> outcomes;
    for (auto& p : both) outcomes.push_back(p->finish());
    int won = 0;
    for (const CliOutcome& r : outcomes) {
      SCOPED_TRACE("pair " + std::to_string(pair));
      if (!r.ok()) {
        EXPECT_EQ(r.err.find("locked"), std::string::npos) << r.err;
        continue;
      }
      ++won;
      const fs::path file = json::parse(r.out)["destination"].get<std::string>();
      EXPECT_TRUE(fs::is_regular_file(file)) << file;
      EXPECT_TRUE(whole(file)) << file;
    }
    EXPECT_EQ(won, 1) << "one name per second: exactly one of the pair keeps it, pair " << pair;
    successes += won;
  }
  EXPECT_EQ(scalar_of(db(), "SELECT COUNT(*) FROM backup_history"), successes);

  // Backups of a database that is being written to, one second apart.
  std::atomic<bool> writing{true};
  std::vector<std::string> writer_failures;
  std::mutex m;
  std::vector<std::thread> threads;
  for (int w = 0; w < 3; ++w)
    threads.emplace_back([&] {
      while (writing) {
        const CliOutcome r = run(kNow, "charge_wallet", charge(1));
        if (!r.ok()) {
          std::lock_guard lock(m);
          writer_failures.push_back(r.err);
        }
      }
    });
  std::string last;
  for (int i = 0; i < 6; ++i) {
    const CliOutcome r = run(kNow + 1000 + i, "run_backup_now");
    ASSERT_TRUE(r.ok()) << r.err;
    last = json::parse(r.out)["destination"].get<std::string>();
    EXPECT_TRUE(whole(last)) << last;
  }
  // A restore beside the writers waits for them, and they for it.
  const CliOutcome restored = run(kNow + 2000, "restore_backup", json{{"source", last}}.dump());
  EXPECT_TRUE(restored.ok()) << restored.err;
  writing = false;
  for (auto& t : threads) t.join();
  EXPECT_TRUE(writer_failures.empty()) << writer_failures.front();
  EXPECT_TRUE(whole(db()));
}

// Writers through the command-line tool while restores run: every write answered before a
// restore's safety copy is in it, every one answered later waits for the restored data and is in
// the live file. Each safety copy is held open (after it is flushed) until two more writes have
// been answered, or a while has passed without one: a restore that let writes through between
// its safety copy and its copy over the live file would lose those two.
TEST_F(Concurrency, NoWriteAnsweredDuringARestoreIsLost) {
  const fs::path folder = dir_ / "kept";
  ASSERT_TRUE(run(kNow, "set_backup_destination", json{{"destination", folder.string()}}.dump()).ok());
  const CliOutcome backup = run(kNow, "run_backup_now");
  ASSERT_TRUE(backup.ok()) << backup.err;
  const std::string source = json::parse(backup.out)["destination"];

  std::mutex m;
  std::condition_variable answered_more;
  std::vector<std::string> answered, failures;
  std::atomic<bool> restoring{true};
  commands::install_file_sync([&](const fs::path& file) -> Result<void> {
    TH_CHECK(commands::sync_file_and_folder(file));
    std::unique_lock lock(m);
    const size_t seen = answered.size();
    // Only a liveness bound: the outcome checked below does not depend on how long this waits.
    answered_more.wait_for(lock, std::chrono::seconds(2), [&] { return answered.size() >= seen + 2; });
    return ok();
  });

  constexpr int kWriters = 4, kMostEach = 40;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kMostEach && restoring; ++i) {
        const std::string note = "w" + std::to_string(w) + "-" + std::to_string(i);
        const CliOutcome r =
            run(kNow, "charge_wallet",
                json{{"customerId", customer_}, {"amount", 1}, {"giftAmount", 0}, {"method", "cash"}, {"note", note}}
                    .dump());
        std::lock_guard lock(m);
        (r.ok() ? answered : failures).push_back(r.ok() ? note : r.err);
        answered_more.notify_all();
      }
    });
  std::vector<std::string> restore_failures;
  {
    ScopedClock clock{kNow};
    const db::Database database{db(), dir_};
    for (int k = 1; k <= 3; ++k) {
      {
        // Each restore starts once a write has been answered since the one before.
        std::unique_lock lock(m);
        const size_t seen = answered.size();
        answered_more.wait_for(lock, std::chrono::seconds(5), [&] { return answered.size() > seen; });
      }
      clock.set(kNow + 100 * k);
      auto restored = commands::restore_from_backup(database.db_path, database.data_dir, source);
      if (!restored) restore_failures.push_back(restored.error());
    }
  }
  restoring = false;
  for (auto& t : writers) t.join();
  commands::install_file_sync({});

  EXPECT_TRUE(restore_failures.empty()) << restore_failures.front();
  EXPECT_TRUE(failures.empty()) << failures.size() << " writes failed, the first: " << failures.front();
  std::vector<std::string> kept = texts_of(db(), "SELECT note FROM wallet_transactions WHERE kind = 'charge'");
  int safety_copies = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "backups")) {
    if (entry.path().filename().string().rfind("before-restore-", 0) != 0) continue;
    ++safety_copies;
    for (std::string& note : texts_of(entry.path(), "SELECT note FROM wallet_transactions WHERE kind = 'charge'"))
      kept.push_back(std::move(note));
  }
  EXPECT_EQ(safety_copies, 3);
  std::vector<std::string> lost;
  for (const std::string& note : answered)
    if (std::find(kept.begin(), kept.end(), note) == kept.end()) lost.push_back(note);
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << answered.size() << " answered writes lost, the first "
                            << lost.front();
}

}  // namespace
}  // namespace tallyhub::testing
