/*
 * Runs real child processes, mostly short /bin/sh scripts, and checks what comes back through
 * their pipes, files and statuses. Most tests start a child with mustStart, read its pipes with
 * readAll or readLines, then collect it with wait and compare textOf with an exact message. The
 * later tests signal, destroy or adopt a running process and look at /proc or waitpid to see what
 * became of it and its descendants. Two tests set a variable in this process's own environment and
 * remove it afterwards. Threads appear where a wait has to run while another call ends the child.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace tollivan::platform {
namespace {

using testing_support::eventually;
using testing_support::isAlive;
using testing_support::TempDir;

// Merged is the default, so a test that names no mode reads both streams from out(). The script
// runs in the started shell itself, so $$ in a script is the pid of the child.
ProcessSpec shell(const std::string& script, OutputMode output = OutputMode::Merged) {
  ProcessSpec command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  command.output = output;
  return command;
}

// Returns null after recording a non-fatal failure, because the ASSERT macros cannot be used in a
// function that returns a value. Callers therefore need ASSERT_TRUE on the result before they use
// it.
std::unique_ptr<Process> mustStart(const ProcessSpec& command) {
  auto started = Process::start(command);
  if (!started) ADD_FAILURE() << "start " << command.program << ": " << started.error().text();
  return started ? std::move(*started) : nullptr;
}

// Turns success and failure alike into text, so that one EXPECT_EQ covers both and a table can
// hold the expected status as a plain string.
std::string textOf(const Status& status) {
  return status ? "ok" : status.error().text();
}

// Blocks until a read gives 0, which happens only once every process holding the write end has
// closed it. A read error fails the test but still returns what had arrived.
std::string readAll(Pipe* pipe) {
  std::string text;
  char buffer[4096];
  for (;;) {
    auto count = pipe->read(buffer, sizeof buffer);
    if (!count) {
      ADD_FAILURE() << count.error().text();
      return text;
    }
    if (*count == 0) return text;
    text.append(buffer, *count);
  }
}

// Reads whole lines until `lines` of them have arrived or the stream ends.
std::vector<std::string> readLines(Pipe* pipe, std::size_t lines) {
  std::string text;
  char buffer[256];
  // A read may bring more than the lines asked for. The surplus is returned as well, an unfinished
  // last line included, and is gone from the pipe, so callers check the size of the result.
  while (std::ranges::count(text, '\n') < static_cast<std::ptrdiff_t>(lines)) {
    auto count = pipe->read(buffer, sizeof buffer);
    if (!count || *count == 0) break;
    text.append(buffer, *count);
  }
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

// Field 6 of /proc/PID/stat, the session id; 0 when the process is gone.
int sessionOf(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // the one that ends it. From "42 (a) b) S 1 42 40" the text after close + 2 is "S 1 42 40",
  // which gives session 40. A missing file leaves the line empty and ends in the return of 0.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string state;
  int ppid = 0, pgrp = 0, session = 0;
  fields >> state >> ppid >> pgrp >> session;
  return session;
}

// With the error_code overload a link that cannot be read, such as a descriptor closed meanwhile,
// gives an empty string instead of an exception.
std::string linkTarget(const std::filesystem::path& link) {
  std::error_code ec;
  return std::filesystem::read_symlink(link, ec).string();
}

TEST(Process, SeparateModeGivesEachStreamItsOwnPipe) {
  auto process = mustStart(shell("echo to-out; echo to-err >&2", OutputMode::Separate));
  ASSERT_TRUE(process);
  ASSERT_NE(process->out(), nullptr);
  ASSERT_NE(process->err(), nullptr);
  // Reading one stream to its end before the other works only because the output is tiny. A child
  // that filled the stderr pipe would block while this call still waited for stdout to end.
  EXPECT_EQ(readAll(process->out()), "to-out\n");
  EXPECT_EQ(readAll(process->err()), "to-err\n");
  EXPECT_EQ(textOf(process->wait()), "ok");
}

// The script alternates between the streams 200 times, so two separate pipes joined afterwards
// could not reliably reproduce this order; a single pipe behind both descriptors does.
TEST(Process, MergedModeKeepsTheOrderOfWrites) {
  auto process = mustStart(
      shell("i=0; while [ $i -lt 200 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done"));
  ASSERT_TRUE(process);
  EXPECT_EQ(process->err(), nullptr);
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    expected += "out" + std::to_string(i) + "\nerr" + std::to_string(i) + "\n";
  }
  EXPECT_EQ(readAll(process->out()), expected);
  EXPECT_EQ(textOf(process->wait()), "ok");
}

TEST(Process, DiscardModeHasNoPipes) {
  auto process = mustStart(shell("echo lost; echo lost >&2", OutputMode::Discard));
  ASSERT_TRUE(process);
  EXPECT_EQ(process->out(), nullptr);
  EXPECT_EQ(process->err(), nullptr);
  EXPECT_EQ(textOf(process->wait()), "ok");
}

TEST(Process, WaitReportsHowTheChildEnded) {
  const struct {
    const char* script;
    const char* status;
  } cases[] = {
      {"exit 0", "ok"},
      {"exit 3", "exit status 3"},
      {"kill -KILL $$", "signal: killed"},
      {"kill -TERM $$", "signal: terminated"},
      {"kill -INT $$", "signal: interrupt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto process = mustStart(shell(c.script, OutputMode::Discard));
    ASSERT_TRUE(process);
    EXPECT_EQ(textOf(process->wait()), c.status);
    // The status can be collected once. A second wait must return this error at once, whether the
    // child succeeded, failed or was killed by a signal.
    EXPECT_EQ(textOf(process->wait()), "exec: Wait was already called");
  }
}

TEST(Process, StartFailuresAreErrors) {
  const struct {
    const char* program;
    const char* workingDir;
    const char* error;
  } cases[] = {
      {"tollivan-no-such-program", "",
       R"(exec: "tollivan-no-such-program": executable file not found in $PATH)"},
      {"/nonexistent/tollivan", "", "fork/exec /nonexistent/tollivan: no such file or directory"},
      {"/etc/passwd", "", "fork/exec /etc/passwd: permission denied"},
      {"/bin/true", "/nonexistent-dir", "chdir /nonexistent-dir: no such file or directory"},
      {"/bin/true", "/etc/passwd", "chdir /etc/passwd: not a directory"},
  };
  // The message tells which step failed: the search for a bare name, the start of a given path, or
  // the change of directory. /etc/passwd serves twice, as a file without execute permission and as
  // a path that is not a directory.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    ProcessSpec command;
    command.program = c.program;
    command.workingDir = c.workingDir;
    auto started = Process::start(command);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(), c.error);
  }
}

TEST(Process, ChildSeesItsEnvironmentWorkingDirAndEmptyStdin) {
  TempDir dir;
  // pwd -P prints the path with its links resolved, so the expected text has to be resolved too in
  // case the temporary directory lies behind a symbolic link.
  const std::string canonicalDir = std::filesystem::canonical(dir.path()).string();
  ASSERT_EQ(::setenv("TOLLIVAN_INHERITED_PROBE", "inherited", 1), 0);

  // ${NAME-unset} yields "unset" only when the variable does not exist, not when it is empty. The
  // output "given|unset" thus shows that the given list replaces the environment rather than
  // adding to it.
  ProcessSpec given =
      shell(R"(printf '%s|%s' "$TOLLIVAN_PROBE" "${TOLLIVAN_INHERITED_PROBE-unset}")");
  given.env = std::vector<std::string>{"TOLLIVAN_PROBE=given"};
  ProcessSpec inherited = shell(R"(printf '%s' "$TOLLIVAN_INHERITED_PROBE")");
  ProcessSpec inDir = shell("pwd -P");
  inDir.workingDir = dir.path().string();
  const struct {
    const char* name;
    ProcessSpec command;
    std::string output;
  } cases[] = {
      {"given environment replaces the caller's", given, "given|unset"},
      {"no environment inherits the caller's", inherited, "inherited"},
      {"working directory", inDir, canonicalDir + "\n"},
      {"stdin", shell("readlink /proc/self/fd/0"), "/dev/null\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output;
    EXPECT_EQ(textOf(runAndCollect(c.command, output)), "ok");
    EXPECT_EQ(output, c.output);
  }
  ::unsetenv("TOLLIVAN_INHERITED_PROBE");
}

TEST(Process, ChildrenDoNotInheritEachOthersPipes) {
  ProcessSpec sleeper;
  sleeper.program = "/bin/sleep";
  sleeper.args = {"300"};
  auto first = mustStart(sleeper);
  // The second child gets no pipes of its own, and it starts while the first one's pipes are open
  // in this process, which is when a descriptor could leak into it.
  sleeper.output = OutputMode::Discard;
  auto second = mustStart(sleeper);
  ASSERT_TRUE(first && second);

  const std::filesystem::path firstFds = "/proc/" + std::to_string(first->pid()) + "/fd";
  const std::string firstOut = linkTarget(firstFds / "1");
  const std::string firstErr = linkTarget(firstFds / "2");
  ASSERT_TRUE(firstOut.starts_with("pipe:")) << firstOut;
  ASSERT_TRUE(firstErr.starts_with("pipe:")) << firstErr;
  const std::filesystem::path secondFds = "/proc/" + std::to_string(second->pid()) + "/fd";
  // On Linux both ends of a pipe show the same "pipe:[inode]" link, so this comparison finds an
  // inherited read end as well as an inherited write end.
  for (const auto& entry : std::filesystem::directory_iterator(secondFds)) {
    const std::string target = linkTarget(entry.path());
    EXPECT_NE(target, firstOut) << entry.path();
    EXPECT_NE(target, firstErr) << entry.path();
  }
  first->killTree();
  second->killTree();
  EXPECT_EQ(textOf(first->wait()), "signal: killed");
  EXPECT_EQ(textOf(second->wait()), "signal: killed");
}

TEST(Process, KillTreeEndsGrandchildrenEvenInANewSession) {
  // Prints the pids of a grandchild in the child's group, of one that moved to a session of
  // its own, and of that one's child. The last line comes from the new session, so by the
  // time all three are read the move has happened.
  auto process = mustStart(shell(R"(
/bin/sleep 300 & echo $!
setsid /bin/sh -c '/bin/sleep 300 & echo $!; wait' & echo $!
wait)",
                                 OutputMode::Separate));
  ASSERT_TRUE(process);
  const int pid = process->pid();
  EXPECT_EQ(::getpgid(pid), pid);
  std::vector<int> pids{pid};
  for (const auto& line : readLines(process->out(), 3)) pids.push_back(std::stoi(line));
  ASSERT_EQ(pids.size(), 4u);
  // Makes sure that the tree really spans two sessions; otherwise killing the child's process
  // group alone would be enough to pass.
  EXPECT_TRUE(std::ranges::any_of(pids, [&](int p) { return sessionOf(p) != sessionOf(pid); }));

  process->killTree();
  EXPECT_EQ(textOf(process->wait()), "signal: killed");
  bool allGone = true;
  for (int p : pids) {
    if (eventually([p] { return !isAlive(p); })) continue;
    ADD_FAILURE() << "pid " << p << " survived";
    allGone = false;
    ::kill(p, SIGKILL);
  }
  // Every holder of the pipe is gone, so the stream ends.
  if (allGone) {
    // readLines has already taken the three pids, so nothing but the end of the stream is left.
    EXPECT_EQ(readAll(process->out()), "");
  }
}

TEST(Process, KillTreeFromAnotherThreadWhileWaitRuns) {
  // One child runs until it is killed; the other ends by itself, so killTree meets it alive,
  // as a zombie or already reaped, depending on the moment.
  const struct {
    const char* script;
    std::vector<std::string> statuses;
  } cases[] = {
      {"exec /bin/sleep 300", {"signal: killed"}},
      {"exit 0", {"ok", "signal: killed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Repeated because the outcome depends on timing: for "exit 0" either the child's own end or
    // the kill may come first, and both statuses are accepted.
    for (int round = 0; round < 10; ++round) {
      auto process = mustStart(shell(c.script, OutputMode::Discard));
      ASSERT_TRUE(process);
      std::optional<Status> status;
      std::atomic<bool> done{false};
      std::thread waiter([&] {
        status = process->wait();
        done = true;
      });
      // A pause between kills: killTree holds the lock the waiter needs to collect the
      // child, and a loop that takes it back at once would starve the waiter for seconds.
      while (!done) {
        process->killTree();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      waiter.join();
      // The child has been collected by now and its pid no longer names it, so this call must cope
      // with a process that is already gone.
      process->killTree();
      EXPECT_TRUE(std::ranges::count(c.statuses, textOf(*status)) == 1) << textOf(*status);
    }
  }
}

TEST(Process, DestroyingAnUnwaitedProcessEndsAndReapsIt) {
  auto process = mustStart(shell("/bin/sleep 300 & echo $!; wait"));
  ASSERT_TRUE(process);
  const int pid = process->pid();
  const auto lines = readLines(process->out(), 1);
  ASSERT_EQ(lines.size(), 1u);
  const int grandchild = std::stoi(lines[0]);
  process.reset();
  // Reaped: the pid is no longer a child of ours, not even a zombie.
  errno = 0;
  // A running child would give 0 here and a zombie its own pid. Only a child that the destructor
  // has already collected gives -1 with ECHILD.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // The grandchild is not a child of this process, so waitpid cannot tell about it, and its
  // disappearance is polled for instead.
  EXPECT_TRUE(eventually([grandchild] { return !isAlive(grandchild); }));
}

TEST(Process, ClosingAPipeIsIdempotentAndEndsReading) {
  auto process = mustStart(shell("exit 0"));
  ASSERT_TRUE(process);
  process->out()->close();
  process->out()->close();
  char buffer[16];
  auto count = process->out()->read(buffer, sizeof buffer);
  // Reading after close is an error, unlike the end of a stream, which is a successful read of 0
  // bytes.
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().text(), "read: file already closed");
  EXPECT_EQ(textOf(process->wait()), "ok");
}

TEST(RunAndCollect, KeepsMergedOutputWhateverTheEnd) {
  ProcessSpec onPath;
  onPath.program = "echo";
  onPath.args = {"found", "on", "PATH"};
  ProcessSpec missing;
  missing.program = "tollivan-no-such-program";
  const struct {
    const char* name;
    ProcessSpec command;
    const char* status;
    const char* output;
  } cases[] = {
      {"success", shell("echo one; echo two >&2"), "ok", "one\ntwo\n"},
      {"separate asked, merged given", shell("echo one; echo two >&2", OutputMode::Separate), "ok",
       "one\ntwo\n"},
      {"bare name", onPath, "ok", "found on PATH\n"},
      {"failure", shell("echo partial; exit 4"), "exit status 4", "partial\n"},
      {"killed", shell("echo partial; kill -KILL $$"), "signal: killed", "partial\n"},
      {"start failure", missing,
       R"(exec: "tollivan-no-such-program": executable file not found in $PATH)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand to show that old content is dropped, even when the program cannot be
    // started and the expected output is empty.
    std::string output = "stale";
    EXPECT_EQ(textOf(runAndCollect(c.command, output)), c.status);
    EXPECT_EQ(output, c.output);
  }
}

TEST(LookPath, FindsExecutableFilesOnly) {
  const struct {
    const char* name;
    const char* path;
    std::optional<std::string> found;
  } cases[] = {
      {"sh", "/nonexistent:/bin", "/bin/sh"},
      {"sh", "/bin/", "/bin/sh"},
      {"sh", "::.:bin:/bin", "/bin/sh"},
      {"tollivan-no-such-program", "/bin:/usr/bin", std::nullopt},
      {"bin", "/", std::nullopt},        // a directory
      {"passwd", "/etc", std::nullopt},  // not executable
      {"/bin/sh", "", "/bin/sh"},        // a path is checked, not searched
      {"/etc/passwd", "/bin", std::nullopt},
      {"sh", "", std::nullopt},
      {"", "/bin", std::nullopt},
  };
  // In "::.:bin:/bin" the empty and relative entries must not supply the result, which has to be
  // the absolute /bin/sh. A trailing slash, as in "/bin/", must not show up doubled in the path
  // found.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " on " + c.path);
    EXPECT_EQ(lookPath(c.name, c.path), c.found);
  }
}

TEST(CurrentEnvironment, ListsTheCallersVariables) {
  // The value contains '=' itself, so the entry must come through whole and not be cut at a later
  // '='.
  ASSERT_EQ(::setenv("TOLLIVAN_ENV_PROBE", "a=b", 1), 0);
  const auto env = currentEnvironment();
  ::unsetenv("TOLLIVAN_ENV_PROBE");
  EXPECT_EQ(std::ranges::count(env, std::string("TOLLIVAN_ENV_PROBE=a=b")), 1);
}

TEST(ProcessFiles, OutputGoesToPrivateFilesAndTheChildLeadsASessionOfItsOwn) {
  TempDir dir;
  ProcessSpec command = shell("echo out; echo err >&2; echo more", OutputMode::Files);
  command.stdoutFile = (dir.path() / "out.log").string();
  command.stderrFile = (dir.path() / "err.log").string();
  command.ownSession = true;
  // The temporary stream is closed at the end of this statement, so "kept" is in the file before
  // the child starts to append.
  std::ofstream(command.stdoutFile) << "kept\n";  // appended to, never replaced
  auto process = mustStart(command);
  ASSERT_TRUE(process);
  const int sid = ::getsid(process->pid());
  EXPECT_TRUE(sid == process->pid() || sid == -1);  // -1: it has ended already
  ASSERT_TRUE(process->wait());
  EXPECT_EQ(process->out(), nullptr);
  std::stringstream out, err;
  out << std::ifstream(command.stdoutFile).rdbuf();
  err << std::ifstream(command.stderrFile).rdbuf();
  EXPECT_EQ(out.str(), "kept\nout\nmore\n");
  EXPECT_EQ(err.str(), "err\n");
  // Checked on the stderr file because the child's start created it; the stdout file was made
  // above by this test and has whatever mode the umask gave it.
  EXPECT_EQ(std::filesystem::status(command.stderrFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(ProcessTermination, ATreeIsAskedFirstAndForcedOnlyAfterItsGrace) {
  struct Case {
    const char* name;
    const char* script;
    std::chrono::milliseconds atMost;
    const char* status;
  };
  // The polite script sleeps in the background because a shell in wait runs its trap at once,
  // whereas a foreground sleep would delay the trap until it ended, after 30 s and far beyond the
  // limit.
  const Case cases[] = {
      // Ends on SIGTERM by itself, well within its grace.
      {"polite", "trap 'exit 0' TERM; echo ready; sleep 30 & wait", std::chrono::milliseconds(3000),
       "ok"},
      // Ignores SIGTERM: forced once the grace has passed.
      {"stubborn", "trap '' TERM; echo ready; while :; do sleep 0.05; done",
       std::chrono::milliseconds(3000), "signal: killed"},
  };
  for (const Case& c : cases) {
    auto process = mustStart(shell(c.script));
    ASSERT_TRUE(process);
    char buffer[16];
    // Waits for "ready", which is printed after the trap is set. A SIGTERM sent earlier could kill
    // the shell by its default action and give a different status.
    ASSERT_TRUE(process->out()->read(buffer, sizeof buffer));
    std::optional<Status> ended;
    // No stop is ever requested on this source, so the wait can return only because the child has
    // ended.
    std::stop_source never;
    std::thread waiter([&] { ended = process->waitUntilStopped(never.get_token()); });
    const auto begin = std::chrono::steady_clock::now();
    process->terminateTree(std::chrono::milliseconds(400));
    waiter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, c.atMost) << c.name;
    ASSERT_TRUE(ended) << c.name;
    EXPECT_EQ(textOf(*ended), c.status) << c.name;
  }
}

TEST(ProcessAdoption, ARecordedProcessIsTakenUpOnlyWhileItIsTheSameOne) {
  auto child = mustStart(shell("sleep 30", OutputMode::Discard));
  ASSERT_TRUE(child);
  const auto ticks = processStartTicks(child->pid());
  ASSERT_TRUE(ticks);
  // A pid can be reused, so a process is identified by its pid together with its start time. One
  // tick more stands for another process under the same pid and must be refused.
  EXPECT_FALSE(Process::adopt(child->pid(), *ticks + 1));

  auto adopted = Process::adopt(child->pid(), *ticks);
  ASSERT_TRUE(adopted);
  std::stop_source stop;
  std::optional<Status> ended;
  std::thread waiter([&] { ended = (*adopted)->waitUntilStopped(stop.get_token()); });
  // Stopping the wait lets the process run on.
  stop.request_stop();
  waiter.join();
  // A stopped wait returns no status at all, which sets it apart from a process that ended with an
  // error.
  EXPECT_FALSE(ended);
  (*adopted)->release();
  // After release() destroying the object must leave the process running, unlike the destruction
  // of an unwaited Process, which ends it.
  adopted->reset();
  EXPECT_TRUE(isAlive(child->pid()));

  auto again = Process::adopt(child->pid(), *ticks);
  ASSERT_TRUE(again);
  std::stop_source never;
  std::thread watcher([&] { ended = (*again)->waitUntilStopped(never.get_token()); });
  (*again)->killTree();
  watcher.join();
  ASSERT_TRUE(ended);
  // The adopted object cannot tell how the process ended. Its wait must return although wait has
  // not yet been called on child, which still has the real status to give.
  EXPECT_EQ(textOf(*ended), "exit status unknown");
  // Its parent (this test) collects the real status.
  EXPECT_EQ(textOf(child->wait()), "signal: killed");
  // Once the child is collected its pid has no start time to report, so the recorded pair can no
  // longer match it.
  EXPECT_FALSE(processStartTicks(child->pid()));
}

}  // namespace
}  // namespace tollivan::platform
