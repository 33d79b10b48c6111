/*
 * Checks the lookups by name, file, tree and port against live test children. Where a test needs a
 * number from its child, a process id or a port, it reads the child's first output line, which
 * also makes it wait until the child has got that far.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_table.h"
#include "platform/windows/test_child.h"
#include "platform/windows/under_wine.h"

namespace tollivan::platform {
namespace {

bool has(const std::vector<int>& pids, int pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

std::string firstLine(Pipe* pipe) {
  std::string line;
  char c = 0;
  for (;;) {
    auto count = pipe->read(&c, 1);
    // The end of the stream or a read error returns what was gathered so far. A '\r' before the
    // newline stays in the line, where std::stoi stops at it.
    if (!count || *count == 0 || c == '\n') return line;
    line += c;
  }
}

std::unique_ptr<Process> startChild(const std::string& mode) {
  ProcessSpec command;
  command.program = windows::testChildPath();
  command.args = {mode};
  // The merged mode gives out() a pipe, which firstLine needs.
  command.output = OutputMode::Merged;
  command.hidden = true;
  auto started = Process::start(command);
  return started ? std::move(*started) : nullptr;
}

TEST(ProcessTable, ProgramsAreFoundByNameAndByFileButNeverThisOne) {
  auto server = startChild("sleep");
  ASSERT_NE(server, nullptr);
  const std::string path = windows::testChildPath();
  EXPECT_TRUE(has(pidsByProgramName("tollivan_test_child.exe"), server->pid()));
  EXPECT_TRUE(has(pidsByProgramName("TOLLIVAN_TEST_CHILD"), server->pid()));
  EXPECT_TRUE(has(pidsRunningProgram(path), server->pid()));
  // Named without its extension, as the backend's server is.
  EXPECT_TRUE(has(pidsRunningProgram(path.substr(0, path.size() - 4)), server->pid()));
  // The same file name in another folder passes the filter on the snapshot's names, so the
  // comparison of path and file identity has to reject it.
  const std::string elsewhere =
      (std::filesystem::temp_directory_path() / "tollivan_test_child.exe").string();
  EXPECT_FALSE(has(pidsRunningProgram(elsewhere), server->pid()));
  EXPECT_TRUE(pidsByProgramName("tollivan_platform_tests.exe").empty());

  killProcess(server->pid());
  // killProcess ends the child with exit code 1, which wait reports as an error.
  EXPECT_EQ(server->wait().error().text(), "exit status 1");
  EXPECT_FALSE(has(pidsRunningProgram(path), server->pid()));
}

TEST(ProcessTable, TheTreeHoldsTheChildrenOfTheChild) {
  auto server = startChild("spawn");
  ASSERT_NE(server, nullptr);
  const int grandchild = std::stoi(firstLine(server->out()));
  const auto tree = processTree(server->pid());
  EXPECT_EQ(tree.front(), server->pid());
  EXPECT_TRUE(has(tree, grandchild));
}

TEST(ProcessTable, TheListenerOnAPortIsFound) {
  auto server = startChild("listen");
  ASSERT_NE(server, nullptr);
  const int port = std::stoi(firstLine(server->out()));
  const auto seen = tcpPortHolders(port);
  // One holder even if the child listens on both IPv4 and IPv6, since allListeners drops repeated
  // ids.
  ASSERT_EQ(seen.size(), 1u);
  // Must come before the next check: pidsListeningOnTcpPort leaves out id 0 and would return an
  // empty list.
  if (seen[0].pid == 0 && windows::runsUnderWine()) {
    GTEST_SKIP() << "Wine's GetExtendedTcpTable leaves the owning process ids at 0; the "
                    "table's reading is tested on recorded tables (TcpTable)";
  }
  EXPECT_EQ(pidsListeningOnTcpPort(port), std::vector<int>{server->pid()});
  const auto holders = tcpPortHolders(port);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, server->pid());
  EXPECT_EQ(holders[0].program, "tollivan_test_child.exe");
  EXPECT_FALSE(holders[0].user.empty());
}

}  // namespace
}  // namespace tollivan::platform
