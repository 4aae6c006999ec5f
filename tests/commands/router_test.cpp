#include "commands/router.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

using namespace tallyhub;
using namespace tallyhub::commands;

namespace {

// Sends one call and blocks until its reply arrives, so tests can treat main-thread commands,
// reads and tasks alike. The callback refers to the local promise, which is why the function may
// not return while a taken call is still unanswered. A name that is not taken gets a marker reply
// at once, because waiting on the future would never end.
Response call(Router& router, const std::string& name, const std::string& args, bool* taken = nullptr) {
  std::promise<Response> p;
  auto f = p.get_future();
  bool t = router.invoke_handler({name, args, [&](Response r) { p.set_value(std::move(r)); }});
  if (taken) *taken = t;
  if (!t) return Response{false, "<not taken>", std::nullopt};
  return f.get();
}

// A registry of stand-in handlers that read arguments the way real commands do.
Registry test_registry(std::promise<void>* release_task = nullptr) {
  Registry r;
  r.add("get_board", [](const Call& c) -> Result<Reply> {
    int64_t day_start = c.args().integer("dayStart");
    return Reply::of(ojson(day_start));
  });
  r.add_read("list_session_history", [](const Call& c) -> Result<Reply> {
    // optional_integer yields an empty value both for an absent key and for an explicit null, so
    // {} and {"customerId":null,"stationId":null} give the same [null,null].
    auto customer = c.args().optional_integer("customerId");
    auto station = c.args().optional_integer("stationId");
    ojson out = ojson::array();
    out.push_back(customer ? ojson(*customer) : ojson(nullptr));
    out.push_back(station ? ojson(*station) : ojson(nullptr));
    return Reply::of(out);
  });
  r.add("update_session_details", [](const Call& c) -> Result<Reply> {
    // The values are dropped; only the order of the reads matters. The first read that fails
    // decides the reply, and the database is asked for last, so a missing note is reported before
    // a missing database.
    c.args().integer("sessionId");
    c.args().optional_integer("customerId");
    c.args().text("note");
    TH_TRY(db::Database database, c.database());
    return Reply::null();
  });
  // The handler's own error text must reach the caller unchanged, without the command name that
  // argument errors carry in front.
  r.add("pause_session", [](const Call&) -> Result<Reply> { return Err{"این صورتحساب بسته شده است"}; });
  // An empty payload is deliberate: the reply must still hold a bytes value, of length zero, and
  // not look like a reply without bytes.
  r.add("read_custom_background", [](const Call&) -> Result<Reply> { return Reply::raw({}); });
  r.add("start_session", [](const Call& c) -> Result<Reply> {
    // The order of the field list also gives the positions for array input: [4,3] reads as
    // stationId 4 and modeId 3 and answers 4 * 10 + 3 = 43. An absent modeId counts as 0.
    Record input = c.args().record("input", "StartInput", {"stationId", "modeId", "note"});
    return Reply::of(ojson(input.integer("stationId") * 10 + input.integer_or("modeId", 0)));
  });
  // A shared_future can be copied into the handler and waited on through a const copy, which a
  // plain future does not allow. Without a release_task it stays invalid and the task answers
  // without waiting.
  std::shared_future<void> released;
  if (release_task) released = release_task->get_future().share();
  r.add_task("run_backup_now", "اجرای پشتیبان\u200cگیری ناموفق بود: ", [released](const Call&) -> Result<Reply> {
    if (released.valid()) released.wait();
    return Reply::of(ojson("done"));
  });
  // The text given at registration becomes the start of the reply when the handler throws,
  // followed by the exception's message. The source argument is read first, so that a bad argument
  // and a fault inside the work can be told apart.
  r.add_task("restore_backup", "اجرای بازیابی پشتیبان ناموفق بود: ", [](const Call& c) -> Result<Reply> {
    c.args().text("source");
    throw std::runtime_error("panic");
  });
  return r;
}

}  // namespace

TEST(Router, TableHoldsTheSeventyTwoNames) {
  const auto& table = command_table();
  EXPECT_EQ(table.size(), 72u);
  // The set is ordered, so its first and last elements are the shortest and longest name lengths.
  // Adding or renaming a command fails here if it changes the count, goes outside 9 to 28, or uses
  // one of the lengths listed as absent.
  std::set<size_t> lengths;
  for (const auto& [name, run_on] : table) lengths.insert(name.size());
  EXPECT_EQ(*lengths.begin(), 9u);
  EXPECT_EQ(*lengths.rbegin(), 28u);
  for (size_t absent : {10u, 25u, 26u, 27u}) EXPECT_FALSE(lengths.count(absent)) << absent;
  EXPECT_EQ(table.at("run_backup_now"), RunOn::Task);
  EXPECT_EQ(table.at("restore_backup"), RunOn::Task);
  EXPECT_EQ(table.at("get_board"), RunOn::Main);
}

TEST(Router, NamesMatchExactly) {
  NullHost host;
  Router router(host, test_registry());
  for (const char* name : {"Get_board", "get_board ", "get_boards", "get_boar", "", "plugin:event|emit"}) {
    // Starts at the opposite of the expected value, so the false checked below must have come from
    // invoke_handler. The accepted call further down starts from false for the same reason.
    bool taken = true;
    call(router, name, "{}", &taken);
    EXPECT_FALSE(taken) << "'" << name << "'";
  }
  bool taken = false;
  auto r = call(router, "get_board", R"({"dayStart":5})", &taken);
  EXPECT_TRUE(taken);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "5");
}

TEST(Router, ArgumentReading) {
  NullHost host;
  Router router(host, test_registry());
  // The path does not exist and none of these cases needs it to: the only handler that asks for
  // the database stops earlier, on the missing note.
  router.set_database(db::Database{"/nonexistent/x.db", "/nonexistent"});
  struct Case {
    const char* name;
    const char* args;
    bool ok;
    const char* expected;  // the reply, or the exact error text
  };
  const Case cases[] = {
      {"get_board", "{}", false, "فرمان get_board: آرگومان dayStart ارسال نشده است"},
      {"get_board", R"({"dayStart":1.5})", false, "آغاز روز باید عدد صحیح باشد"},
      {"get_board", R"({"dayStart":"5"})", false, "آغاز روز باید عدد صحیح باشد"},
      {"get_board", R"({"dayStart":9223372036854775808})", false, "آغاز روز بیش از حد بزرگ است"},
      {"get_board", R"({"dayStart":null})", false, "آغاز روز باید عدد صحیح باشد"},
      {"get_board", R"({"dayStart":1e3})", false, "آغاز روز باید عدد صحیح باشد"},
      {"get_board", R"({"dayStart":-9223372036854775808})", true, "-9223372036854775808"},
      {"get_board", R"({"dayStart":9223372036854775807,"extra":[1,2]})", true, "9223372036854775807"},
      {"get_board", R"({"dayStart":1,"dayStart":2})", false,
       "فرمان get_board: آرگومان args نامعتبر است: کلید تکراری در JSON"},
      {"get_board", "[1]", false, "فرمان get_board: آرگومان args نامعتبر است: شیء JSON لازم است"},
      {"list_session_history", "{}", true, "[null,null]"},
      {"list_session_history", R"({"customerId":null,"stationId":null})", true, "[null,null]"},
      {"list_session_history", R"({"customerId":7})", true, "[7,null]"},
      {"update_session_details", R"({"sessionId":1,"customerId":null})", false,
       "فرمان update_session_details: آرگومان note ارسال نشده است"},
      {"pause_session", R"({"sessionId":1})", false, "این صورتحساب بسته شده است"},
      {"start_session", R"({"input":{"stationId":4,"modeId":2}})", true, "42"},
      {"start_session", R"({"input":[4,3]})", true, "43"},
      {"start_session", R"({"input":[4,3,"",9]})", false, "«شروع بازی» حداکثر 3 مقدار دارد"},
      {"start_session", R"({"input":{"modeId":2}})", false, "ایستگاه ارسال نشده است"},
      {"start_session", R"({"input":{"stationId":true}})", false, "ایستگاه باید عدد صحیح باشد"},
      {"start_session", R"({"input":5})", false, "«شروع بازی» لازم است"},
      {"stop_session", R"({"sessionId":1})", false, "فرمان stop_session هنوز در این نسخه در دسترس نیست"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    auto r = call(router, c.name, c.args);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.text, c.expected);
  }
}

TEST(Router, StateAndRawReplies) {
  NullHost host;
  Router router(host, test_registry());
  // No set_database call was made and every argument here is present, so the request for the
  // database is what fails.
  auto missing = call(router, "update_session_details", R"({"sessionId":1,"note":""})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "فرمان update_session_details: وضعیت Database ثبت نشده است");

  auto bytes = call(router, "read_custom_background", "");
  EXPECT_TRUE(bytes.ok);
  // ASSERT, not EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(bytes.bytes.has_value());
  EXPECT_TRUE(bytes.bytes->empty());
}

TEST(Router, SlowTaskDoesNotHoldUpMainThreadCommands) {
  NullHost host;
  std::promise<void> release;
  Router router(host, test_registry(&release));
  std::promise<Response> task_answer;
  auto task_future = task_answer.get_future();
  // Counts replies separately from the promise: a second reply would raise this to 2 before
  // set_value threw.
  int answers = 0;
  ASSERT_TRUE(router.invoke_handler({"run_backup_now", "", [&](Response r) {
                                       ++answers;
                                       task_answer.set_value(std::move(r));
                                     }}));
  // While the task waits, main-thread commands are answered at once.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(call(router, "get_board", R"({"dayStart":1})").ok);
  // A wait of zero only polls; timeout means the task has not answered while the three board calls
  // have.
  EXPECT_EQ(task_future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_FALSE(router.wait_idle_for(std::chrono::milliseconds(20))) << "a quit's wait is bounded";
  release.set_value();
  auto r = task_future.get();
  // The reply can arrive slightly before the router counts the task as finished, so idleness is
  // waited for separately, with a generous limit that only a hang would reach.
  EXPECT_TRUE(router.wait_idle_for(std::chrono::seconds(20)));
  router.wait_idle();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "\"done\"");
  EXPECT_EQ(answers, 1);
}

TEST(Router, ReportReadsRunOffTheCallersThreadBesideTheTasks) {
  const auto& table = command_table();
  // The lists that add up the whole history (sold units, wallets, play time) are reads too: at a
  // venue of a few years each takes a tenth of a second, which the window would not paint in.
  for (const char* name : {"get_finance_rows", "get_report_details", "get_station_usage", "list_session_history",
                           "list_products", "list_customers"})
    EXPECT_EQ(table.at(name), RunOn::Read) << name;

  NullHost host;
  std::promise<void> release_task;
  std::promise<void> release_read;
  // The read is held by a promise of its own, so that it can be released while the task is still
  // waiting.
  std::shared_future<void> read_released = release_read.get_future().share();
  Registry r = test_registry(&release_task);
  std::thread::id read_thread;
  r.add_read("get_finance_rows", [&](const Call&) -> Result<Reply> {
    read_thread = std::this_thread::get_id();
    read_released.wait();
    return Reply::of(ojson("rows"));
  });
  Router router(host, std::move(r));
  std::promise<Response> task_answer, read_answer;
  ASSERT_TRUE(router.invoke_handler({"run_backup_now", "", [&](Response a) { task_answer.set_value(std::move(a)); }}));
  ASSERT_TRUE(router.invoke_handler(
      {"get_finance_rows", R"({"from":0,"to":1})", [&](Response a) { read_answer.set_value(std::move(a)); }}));
  // A held read and a held task leave the window's commands and the other reads free.
  EXPECT_TRUE(call(router, "get_board", R"({"dayStart":1})").ok);
  // This is a read too, and it is answered while get_finance_rows is still blocked, so one slow
  // read does not queue the others behind it.
  EXPECT_EQ(call(router, "list_session_history", R"({"from":0,"to":1})").text, "[null,null]");
  EXPECT_FALSE(router.wait_idle_for(std::chrono::milliseconds(20)));
  release_read.set_value();
  auto read = read_answer.get_future().get();
  EXPECT_EQ(read.text, "\"rows\"");
  // read_thread is written before the handler returns its reply, and waiting on that reply's
  // future orders the write before this comparison.
  EXPECT_NE(read_thread, std::this_thread::get_id());
  release_task.set_value();
  EXPECT_TRUE(task_answer.get_future().get().ok);
  EXPECT_TRUE(router.wait_idle_for(std::chrono::seconds(20)));
}

TEST(Router, TaskFaultAnswersItsOwnSentence) {
  NullHost host;
  Router router(host, test_registry());
  router.set_database(db::Database{"/nonexistent/x.db", "/nonexistent"});
  // A missing argument keeps the usual argument sentence even in a task; the task's own prefix is
  // used only for the exception thrown after it.
  auto missing = call(router, "restore_backup", "{}");
  EXPECT_EQ(missing.text, "فرمان restore_backup: آرگومان source ارسال نشده است");
  auto fault = call(router, "restore_backup", R"({"source":"/x"})");
  EXPECT_FALSE(fault.ok);
  EXPECT_EQ(fault.text, "اجرای بازیابی پشتیبان ناموفق بود: panic");
}

TEST(Router, RealTableReadsTheBoardArgumentStrictly) {
  NullHost host;
  Router router(host);
  router.set_database(db::Database{"/nonexistent/x.db", "/nonexistent"});
  EXPECT_EQ(call(router, "get_board", "{}").text, "فرمان get_board: آرگومان dayStart ارسال نشده است");
  // A value refused is named by its Persian name alone; where it was is the reply's note.
  for (const char* args : {R"({"dayStart":1.5})", R"({"dayStart":"5"})", R"({"dayStart":9223372036854775808})"}) {
    SCOPED_TRACE(args);
    auto r = call(router, "get_board", args);
    EXPECT_FALSE(r.ok);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.text.rfind("آغاز روز ", 0), 0u) << r.text;
    EXPECT_EQ(r.note, "command get_board, argument dayStart");
  }
  // A negative start of day passes the router; the handler then meets the missing database.
  auto r = call(router, "get_board", R"({"dayStart":-5})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text.rfind("باز کردن پایگاه داده ناموفق بود: ", 0), 0u) << r.text;
  // Every name of the table is registered now.
  for (const auto& [name, run_on] : command_table()) {
    // Only the "not available yet" sentence is ruled out. Most other outcomes, such as a refusal
    // for missing arguments, are acceptable here because {} is sent to every command.
    auto answer = call(router, name, "{}");
    EXPECT_EQ(answer.text.find("هنوز در این نسخه در دسترس نیست"), std::string::npos) << name;
  }
}

TEST(Router, DeeplyNestedArgumentsAreRefusedBeforeAnyValueIsBuilt) {
  NullHost host;
  Router router(host);
  router.set_database(db::Database{"/nonexistent/x.db", "/nonexistent"});
  // Builds depth openers, a 1, then depth closers: nested(2, "[", "]") gives [[1]]. An empty
  // closer leaves the text unterminated.
  auto nested = [](size_t depth, const std::string& open, const std::string& close) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += open;
    s += "1";
    for (size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  const std::string too_deep = invalid_argument_text("save_customer", "args", "ساختار JSON بیش از 64 سطح تودرتو است");
  struct Case {
    std::string args;
    bool refused_as_too_deep;
  };
  const Case cases[] = {
      {R"({"input":)" + nested(63, "[", "]") + "}", false},  // 64 levels with the outer object
      {R"({"input":)" + nested(64, "[", "]") + "}", true},
      {R"({"input":)" + nested(5000, R"({"a":)", "}") + "}", true},
      {R"({"input":)" + nested(200000, "[", "]") + "}", true},
      {nested(200000, "[", "]"), true},
      {R"({"input":)" + nested(100000, "[", "") + "}", true},  // never closed: refused for its depth all the same
  };
  for (const Case& c : cases) {
    // Only the first 40 characters go into the trace, since the longest inputs run to about 400
    // 000.
    SCOPED_TRACE(c.args.substr(0, 40));
    auto r = call(router, "save_customer", c.args);
    EXPECT_FALSE(r.ok);
    // Each case is refused, so the exact text is what separates them: 63 arrays plus the outer
    // object make 64 levels, which pass the depth check and fail later for another reason, while
    // one array more gives the depth sentence.
    EXPECT_EQ(r.text == too_deep, c.refused_as_too_deep) << r.text;
  }
}
