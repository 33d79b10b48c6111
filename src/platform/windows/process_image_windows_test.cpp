/*
 * Runs runsProgram and endProcess against real child processes, started from a private copy of the
 * test child. Each test declares the copy before the child, so the child's Process is destroyed
 * first and its program file is no longer in use when the folder is removed.
 */
#include "platform/process_image.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/windows/test_child.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {
namespace {

namespace fs = std::filesystem;
using windows::UniqueHandle;

// The test child copied into a folder with blanks and Korean letters, as an installation in
// a user's profile may be.
class ChildCopy {
 public:
  ChildCopy() {
    dir_ = fs::temp_directory_path() /
           windows::widen("tollivan 업데이트 " + std::to_string(GetCurrentProcessId()));
    // Clears what an earlier run with the same process id may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(windows::widen(windows::testChildPath()), dir_ / L"tollivan.exe");
  }
  ~ChildCopy() {
    // The overload with an error code does not throw, as a throw from a destructor would end the
    // test program.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string program() const { return windows::narrow((dir_ / L"tollivan.exe").native()); }
  std::string dir() const { return windows::narrow(dir_.native()); }

 private:
  fs::path dir_;
};

std::unique_ptr<Process> start(const std::string& program, const std::string& mode) {
  ProcessSpec command;
  command.program = program;
  command.args = {mode};
  command.output = OutputMode::Discard;
  auto started = Process::start(command);
  EXPECT_TRUE(started) << (started ? "" : started.error().text());
  return started ? std::move(*started) : nullptr;
}

// Waits until the process has a top-level window.
bool hasWindow(int pid) {
  // Up to 200 looks 50 ms apart, so about ten seconds before giving up.
  for (int i = 0; i < 200; ++i) {
    struct Find {
      DWORD pid;
      bool found = false;
    } find{static_cast<DWORD>(pid)};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* find = reinterpret_cast<Find*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          if (owner == find->pid) find->found = true;
          // Returning FALSE stops the enumeration at the first match.
          return !find->found;
        },
        reinterpret_cast<LPARAM>(&find));
    if (find.found) return true;
    Sleep(50);
  }
  return false;
}

TEST(ProcessImage, RunsProgramNamesTheProgramFileOfALiveProcess) {
  const ChildCopy copy;
  auto child = start(copy.program(), "sleep");
  ASSERT_TRUE(child);
  std::string upper = copy.program();
  // Changes ASCII letters only ('a', 97, becomes 'A', 65); the bytes of the Korean letters in
  // UTF-8 stay as they are.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  std::string forward = copy.program();
  std::replace(forward.begin(), forward.end(), '\\', '/');
  // The path through ".." leaves the folder and enters it again, so it matches only once resolved.
  // The test child's original has the same content as the copy but another path, and must not
  // match.
  const struct {
    const char* name;
    int pid;
    std::string program;
    bool runs;
  } cases[] = {
      {"its path", child->pid(), copy.program(), true},
      {"in capitals", child->pid(), upper, true},
      {"with forward slashes", child->pid(), forward, true},
      {"through ..", child->pid(),
       copy.dir() + "\\..\\" +
           windows::narrow(fs::path(windows::widen(copy.dir())).filename().native()) +
           "\\tollivan.exe",
       true},
      {"another program", child->pid(), windows::testChildPath(), false},
      {"no program", child->pid(), "", false},
      {"no process", 0, copy.program(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(runsProgram(c.pid, c.program), c.runs) << c.name;
  child->killTree();
  (void)child->wait();
  // The child object still holds its process handle, so Windows cannot give the id to another
  // process before this check.
  EXPECT_FALSE(runsProgram(child->pid(), copy.program())) << "after its end";
}

// A program with a window is asked to close it and ends by itself (exit status 0); one
// without is ended by force (exit status 1).
TEST(ProcessImage, EndProcessAsksAWindowToCloseAndForcesTheRest) {
  const ChildCopy copy;
  const struct {
    const char* mode;
    const char* status;
  } cases[] = {
      {"--app=http://127.0.0.1:9/", ""},
      {"sleep", "exit status 1"},
  };
  for (const auto& c : cases) {
    auto child = start(copy.program(), c.mode);
    ASSERT_TRUE(child) << c.mode;
    if (std::string(c.mode).starts_with("--app")) {
      // Without a window yet, endProcess would have nobody to ask and would use force at once,
      // giving exit status 1 instead of success.
      ASSERT_TRUE(hasWindow(child->pid())) << c.mode;
    }
    endProcess(child->pid(), 10);
    const Status ended = child->wait();
    // Success is mapped to an empty text, so both outcomes compare as strings.
    EXPECT_EQ(ended ? std::string() : ended.error().text(), c.status) << c.mode;
  }
}

}  // namespace
}  // namespace tollivan::platform
