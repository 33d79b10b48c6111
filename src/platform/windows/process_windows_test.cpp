/*
 * Starts real child processes through Process and checks what reaches them, where their output
 * goes, how they end and which of them outlive their object. A test builds a ProcessSpec with
 * child(), starts it or hands it to runAndCollect, reads the pipes it has and then waits. Pids are
 * copied out before a Process object goes away, since runs() and ends() ask the system about a pid
 * without needing that object. The ProcessInDir fixture adds a scratch directory whose name has
 * blanks and Korean letters, so paths get the same scrutiny as arguments.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/windows/proc_tree_windows.h"
#include "platform/windows/test_child.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {
namespace {

namespace fs = std::filesystem;
using windows::UniqueHandle;

// The default mode gives the child two pipes. A test that expects much output on both has to drain
// them at the same time.
ProcessSpec child(std::vector<std::string> args, OutputMode output = OutputMode::Separate) {
  ProcessSpec command;
  command.program = windows::testChildPath();
  command.args = std::move(args);
  command.output = output;
  command.hidden = true;
  return command;
}

// A failed read and the end of the pipe both finish the text, so a caller can't tell them apart.
// The end comes only when the last write handle is closed, so this suits children that finish by
// themselves.
std::string readAll(Pipe* pipe) {
  std::string text;
  char buffer[4096];
  for (;;) {
    auto count = pipe->read(buffer, sizeof buffer);
    if (!count || *count == 0) return text;
    text.append(buffer, *count);
  }
}

// The first line the child writes.
std::string firstLine(Pipe* pipe) {
  // Reading one byte at a time leaves whatever follows the newline in the pipe. If the pipe ends
  // first, the part read so far is returned.
  std::string line;
  char c = 0;
  for (;;) {
    auto count = pipe->read(&c, 1);
    if (!count || *count == 0 || c == '\n') return line;
    line += c;
  }
}

// Whether the process has ended (or is gone), allowing the system a moment to finish ending
// it: a failure guard, not a measure.
bool ends(int pid) {
  // A pid that can't be opened counts as ended. Once open, the handle keeps referring to this
  // process even if the system gives its number to another.
  const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  return !process || WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0;
}

// A timeout of 0 only polls: WAIT_TIMEOUT means the process has not ended yet. Unlike ends(), this
// gives a process no time to finish, and a pid that can't be opened counts as not running.
bool runs(int pid) {
  const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

class ProcessInDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side out of each other's directory.
    dir = fs::temp_directory_path() /
          (L"tollivan process 교사 " + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // With an error code, a file that can't be deleted doesn't throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string path(const wchar_t* name) const { return windows::narrow((dir / name).native()); }
  // Binary mode keeps line ends as written, so the comparisons are exact. A file that can't be
  // opened reads as empty.
  static std::string contents(const std::string& file) {
    std::ifstream in(fs::path(windows::widen(file)), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path dir;
};

// Windows hands a process one command line, which the child splits again, so quoting decides what
// arrives. For example, "C:\my dir\" needs quotes for its blank, and its last backslash must then
// be doubled or it would escape the closing quote.
TEST(Process, ArgumentsArriveUnchanged) {
  const std::vector<std::string> arguments = {"plain",
                                              "",
                                              "two words",
                                              "say \"hi\"",
                                              "\"",
                                              "C:\\my dir\\",
                                              "a\\\\\"b",
                                              "trailing\\\\",
                                              "\\\\server\\share",
                                              "%PATH%",
                                              "교사 PC",
                                              "a&b|c<d>e^f",
                                              "tab\there"};
  std::vector<std::string> args{"args"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  auto started = Process::start(child(args));
  ASSERT_TRUE(started) << started.error().text();
  const std::string out = readAll((*started)->out());
  ASSERT_TRUE((*started)->wait());
  std::vector<std::string> received;
  // A zero byte closes each argument, which keeps empty ones visible. For "plain", "" and "two
  // words", the first zero is at 5, so the search goes on at 6, finds a zero right there, stores
  // an empty string and moves to 7.
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\0', at);
    received.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(received, arguments);
}

TEST(Process, EachOutputModeSendsBothStreamsWhereItSays) {
  {
    auto started = Process::start(child({"out", "to out", "to err"}));
    ASSERT_TRUE(started) << started.error().text();
    std::string err;
    // Both pipes are drained at once: a child blocked on a full stderr pipe would never close
    // stdout, and reading one after the other could hang. The join has to come before err is
    // looked at.
    std::thread errReader([&] { err = readAll((*started)->err()); });
    EXPECT_EQ(readAll((*started)->out()), "to out");
    errReader.join();
    EXPECT_EQ(err, "to err");
    EXPECT_TRUE((*started)->wait());
  }
  {
    auto started = Process::start(child({"out", "one ", "two"}, OutputMode::Merged));
    ASSERT_TRUE(started) << started.error().text();
    // Merged output has a single pipe, so err() is null and both texts arrive through out() in the
    // order written.
    EXPECT_EQ((*started)->err(), nullptr);
    EXPECT_EQ(readAll((*started)->out()), "one two");
    EXPECT_TRUE((*started)->wait());
  }
  {
    auto started = Process::start(child({"out", "lost", "lost"}, OutputMode::Discard));
    ASSERT_TRUE(started) << started.error().text();
    EXPECT_EQ((*started)->out(), nullptr);
    EXPECT_EQ((*started)->err(), nullptr);
    EXPECT_TRUE((*started)->wait());
  }
}

TEST_F(ProcessInDir, FilesModeAppendsToBothFiles) {
  ProcessSpec command = child({"out", "out line\n", "err line\n"}, OutputMode::Files);
  command.stdoutFile = path(L"서버 stdout.log");
  command.stderrFile = path(L"서버 stderr.log");
  // The second run uses the same files. Opening them by truncation would leave one line in each
  // instead of two.
  for (int run = 0; run < 2; ++run) {
    auto started = Process::start(command);
    ASSERT_TRUE(started) << started.error().text();
    EXPECT_EQ((*started)->out(), nullptr);
    EXPECT_TRUE((*started)->wait());
  }
  EXPECT_EQ(contents(command.stdoutFile), "out line\nout line\n");
  EXPECT_EQ(contents(command.stderrFile), "err line\nerr line\n");
}

TEST(Process, ExitStatusesReadAsOnLinux) {
  struct Case {
    std::string code;
    std::string text;
  };
  for (const Case& c :
       {Case{"0", ""}, Case{"3", "exit status 3"}, Case{"255", "exit status 255"}}) {
    auto started = Process::start(child({"exit", c.code}, OutputMode::Discard));
    ASSERT_TRUE(started) << started.error().text();
    const Status status = (*started)->wait();
    // Success has no error to read, so it is compared as an empty text.
    EXPECT_EQ(status ? "" : status.error().text(), c.text);
    // A process can be waited for once. The second call reports an error even when the first one
    // returned success.
    EXPECT_EQ((*started)->wait().error().text(), "exec: Wait was already called");
  }
}

TEST_F(ProcessInDir, TheChildGetsTheEnvironmentAndWorkingDirectoryGiven) {
  ProcessSpec env = child({"env", "TOLLIVAN_GREETING"}, OutputMode::Merged);
  // The blank-separated, quoted and Korean parts of the value must arrive exactly as given, with
  // the quotes still in place.
  env.env = std::vector<std::string>{"TOLLIVAN_GREETING=안녕 \"세계\"", "SystemRoot=C:\\windows"};
  std::string out;
  ASSERT_TRUE(runAndCollect(env, out)) << out;
  EXPECT_EQ(out, "안녕 \"세계\"");

  ProcessSpec cwd = child({"cwd"}, OutputMode::Merged);
  cwd.workingDir = windows::narrow(dir.native());
  // The string still holds the greeting from the first run, so the path comparison also relies on
  // runAndCollect replacing the old content.
  ASSERT_TRUE(runAndCollect(cwd, out)) << out;
  EXPECT_EQ(fs::path(windows::widen(out)), dir);
}

TEST(Process, AHiddenChildIsAskedToShowNoWindow) {
  // Both settings are tried, so a start that ignored the flag would fail one of the two rounds.
  for (const bool hidden : {true, false}) {
    ProcessSpec command = child({"startup"}, OutputMode::Merged);
    command.hidden = hidden;
    std::string out;
    ASSERT_TRUE(runAndCollect(command, out)) << out;
    EXPECT_EQ(out, hidden ? "hidden" : "default");
  }
}

TEST(Process, WithoutAnEnvironmentTheChildGetsTheProgramsOwn) {
  // Set in the test program itself, because the spec below names no environment and the child has
  // to inherit this one. Passing nullptr at the end removes the variable again for later tests.
  SetEnvironmentVariableW(L"TOLLIVAN_INHERITED", L"물려받음");
  std::string out;
  ASSERT_TRUE(runAndCollect(child({"env", "TOLLIVAN_INHERITED"}), out)) << out;
  EXPECT_EQ(out, "물려받음");
  SetEnvironmentVariableW(L"TOLLIVAN_INHERITED", nullptr);
}

// A program under a path with blanks and Korean letters, named relative to the working
// directory as on Linux.
TEST_F(ProcessInDir, AProgramUnderAnAwkwardPathStarts) {
  const fs::path copy = dir / L"교사 PC" / L"child copy.exe";
  fs::create_directories(copy.parent_path());
  // The copy gives the child program a path with blanks and Korean letters. The second name in the
  // loop exists only relative to the spec's workingDir, as the test never changes its own
  // directory.
  fs::copy_file(fs::path(windows::widen(windows::testChildPath())), copy);
  for (const std::string& program :
       {windows::narrow(copy.native()), std::string("교사 PC\\child copy.exe")}) {
    ProcessSpec command = child({"args", "a b"}, OutputMode::Merged);
    command.program = program;
    command.workingDir = windows::narrow(dir.native());
    std::string out;
    ASSERT_TRUE(runAndCollect(command, out)) << program << ": " << out;
    // The length 4 takes in the literal's closing zero: three characters and the zero byte the
    // child writes after each argument.
    EXPECT_EQ(out, std::string("a b", 4));
  }
}

TEST_F(ProcessInDir, StartFailuresNameTheirCause) {
  ProcessSpec missing = child({});
  missing.program = path(L"nothing here.exe");
  auto started = Process::start(missing);
  ASSERT_FALSE(started);
  // Only the prefix is compared; the reason after the colon is left open.
  EXPECT_TRUE(started.error().text().starts_with("fork/exec " + missing.program + ": "))
      << started.error().text();

  // A bare name without a directory is searched for in PATH, which has its own error text.
  missing.program = "tollivan-no-such-program";
  started = Process::start(missing);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(),
            "exec: \"tollivan-no-such-program\": executable file not found in %PATH%");

  ProcessSpec noDir = child({"cwd"});
  noDir.workingDir = path(L"gone");
  started = Process::start(noDir);
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().text().starts_with("chdir " + noDir.workingDir + ": "))
      << started.error().text();

  // cmd.exe would read "&" as the start of a second command, so the arguments could not arrive
  // unchanged. The file is really written, so the refusal is not a missing-file error.
  ProcessSpec batch = child({"&", "whoami"});
  batch.program = path(L"run.cmd");
  std::ofstream(fs::path(windows::widen(batch.program))) << "@echo %*\r\n";
  started = Process::start(batch);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(),
            "fork/exec " + batch.program + ": a batch file is not started without cmd.exe");

  std::string out;
  const Status failed = runAndCollect(child({"exit", "7"}), out);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "exit status 7");
}

TEST(Process, KillTreeEndsTheChildAndWhatItStarted) {
  auto started = Process::start(child({"spawn"}, OutputMode::Merged));
  ASSERT_TRUE(started) << started.error().text();
  // The child's first line is the pid of the process it started. Reading it first makes sure the
  // grandchild exists before the tree is killed.
  const int grandchild = std::stoi(firstLine((*started)->out()));
  ASSERT_TRUE(runs(grandchild));
  // The kill comes from another thread while this one waits, so both calls have to work on one
  // object at the same time.
  std::thread killer([&] { (*started)->killTree(); });
  const Status status = (*started)->wait();
  killer.join();
  EXPECT_EQ(status ? "" : status.error().text(), "exit status 1");
  EXPECT_TRUE(ends(grandchild));
}

TEST(Process, TerminateTreeReturnsOnceTheWaiterHasTheEnd) {
  auto started = Process::start(child({"spawn"}, OutputMode::Merged));
  ASSERT_TRUE(started) << started.error().text();
  Process& process = **started;
  const int grandchild = std::stoi(firstLine(process.out()));
  std::optional<Status> ended;
  // A default-constructed stop token can never be stopped, so this wait returns only when the
  // process ends.
  std::thread waiter([&] { ended = process.waitUntilStopped(std::stop_token()); });
  process.terminateTree(std::chrono::milliseconds(100));
  waiter.join();
  ASSERT_TRUE(ended.has_value());
  EXPECT_FALSE(*ended);
  EXPECT_TRUE(ends(grandchild));
}

TEST(Process, AStoppedWaitLeavesTheProcessRunningAndTheDestructorEndsIt) {
  int pid = 0;
  {
    auto started = Process::start(child({"sleep"}, OutputMode::Discard));
    ASSERT_TRUE(started) << started.error().text();
    pid = (*started)->pid();
    std::stop_source stop;
    // It starts with a value, so finding it empty after the join proves that the wait was stopped
    // and gave no status.
    std::optional<Status> ended = Status(ok());
    std::thread waiter([&] { ended = (*started)->waitUntilStopped(stop.get_token()); });
    stop.request_stop();
    waiter.join();
    EXPECT_FALSE(ended.has_value());
    EXPECT_TRUE(runs(pid));
    // The object goes here, unreleased.
  }
  EXPECT_TRUE(ends(pid));
}

// The server outlives the program: released, it runs on; a later run takes it up by its id and
// start time, and its stop still ends the whole tree, found again through the tree's job.
TEST(Process, AReleasedServerRunsOnAndIsTakenUpWithItsTree) {
  ProcessSpec command = child({"spawn"}, OutputMode::Merged);
  command.ownSession = true;
  int pid = 0;
  int grandchild = 0;
  std::uint64_t ticks = 0;
  {
    auto started = Process::start(command);
    ASSERT_TRUE(started) << started.error().text();
    pid = (*started)->pid();
    grandchild = std::stoi(firstLine((*started)->out()));
    // A pid can be used again after its process ends, so the start time is kept with it. A failed
    // lookup becomes 0, which is ruled out below.
    ticks = processStartTicks(pid).value_or(0);
    (*started)->release();
  }
  ASSERT_TRUE(runs(pid));
  ASSERT_TRUE(runs(grandchild));
  ASSERT_NE(ticks, 0u);
  // The tree's job is still there by its name, holding both.
  const UniqueHandle job(windows::openTreeJob(static_cast<DWORD>(pid), ticks, JOB_OBJECT_QUERY));
  ASSERT_TRUE(job);
  const auto members = windows::jobMembers(job.get());
  EXPECT_NE(std::find(members.begin(), members.end(), static_cast<DWORD>(pid)), members.end());
  EXPECT_NE(std::find(members.begin(), members.end(), static_cast<DWORD>(grandchild)),
            members.end());

  // One tick off stands for another process that got the same pid, and adopting it must fail.
  EXPECT_FALSE(Process::adopt(pid, ticks + 1));
  auto adopted = Process::adopt(pid, ticks);
  ASSERT_TRUE(adopted) << adopted.error().text();
  // An adopted process was started elsewhere, so there is no pipe to read from.
  EXPECT_EQ((*adopted)->out(), nullptr);
  (*adopted)->killTree();
  EXPECT_FALSE((*adopted)->wait());
  EXPECT_TRUE(ends(pid));
  EXPECT_TRUE(ends(grandchild));
  EXPECT_EQ(processStartTicks(pid), std::nullopt);
}

// A child that ends with the program lives in a job that ends it when its last handle closes;
// released, it must be let go of by that job first.
TEST(Process, AReleasedChildOfTheProgramRunsOnAfterItsObjectIsGone) {
  int pid = 0;
  {
    auto started = Process::start(child({"sleep"}, OutputMode::Discard));
    ASSERT_TRUE(started) << started.error().text();
    pid = (*started)->pid();
    (*started)->release();
  }
  EXPECT_TRUE(runs(pid));
  // Nothing else ends the released child, so the test does it through a handle of its own.
  const UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
  TerminateProcess(process.get(), 0);
}

TEST(Process, LookPathFindsProgramsWithTheirExtension) {
  const fs::path program(windows::widen(windows::testChildPath()));
  const std::string dir = windows::narrow(program.parent_path().native());
  // The name has no extension and the first entry doesn't lead to the program, so the search has
  // to add ".exe" and go on to the second.
  const auto found = lookPath("tollivan_test_child", "relative;" + dir);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(fs::path(windows::widen(*found)), program);
  EXPECT_EQ(lookPath("tollivan_test_child", "relative"), std::nullopt);
  // An empty name finds nothing, even with the right directory in the list.
  EXPECT_EQ(lookPath("", dir), std::nullopt);
}

}  // namespace
}  // namespace tollivan::platform
