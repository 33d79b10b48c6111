/*
 * Replaces the running program, detaches it from its parent, and examines or ends another process
 * by pid. The functions share no state and can be called independently.
 */
#include "platform/process_image.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

namespace tollivan::platform {

Status replaceProcessImage(const std::string& program, const std::vector<std::string>& args) {
  // Descriptors a library opened without close-on-exec would otherwise keep the port and
  // the lock held by the program that replaces this one.
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
      // "." and ".." read as 0 and are passed over with the standard streams.
      const int fd = std::atoi(entry->d_name);
      // Marked, not closed, so the descriptors still work if execv fails.
      if (fd > STDERR_FILENO && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::closedir(fds);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  // Reached only when execv fails; on success it does not return.
  return fail("execv " + program + ": " + std::strerror(errno));
}

bool continueDetached() {
  const pid_t child = ::fork();
  if (child < 0) return false;
  // _Exit skips exit handlers and buffered output, which the child still holds. The child is no
  // group leader, so setsid can succeed.
  if (child > 0) std::_Exit(0);
  ::setsid();
  return true;
}

bool runsProgram(int pid, const std::string& program) {
  if (pid <= 0) return false;
  std::error_code ec;
  const std::string exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  if (ec) return false;
  // Linux adds this to the link's target once the running file has been unlinked.
  constexpr std::string_view kReplaced = " (deleted)";
  return exe == program || exe == program + std::string(kReplaced);
}

bool runsAsRoot() {
  return ::geteuid() == 0;
}

void endProcess(int pid, int graceSeconds) {
  if (pid <= 0 || ::kill(pid, SIGTERM) != 0) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(graceSeconds);
  while (std::chrono::steady_clock::now() < until) {
    ::waitpid(pid, nullptr, WNOHANG);  // reaps it when it is ours
    // Signal 0 only tests for existence. A zombie still counts as existing, so without the reap
    // above an ended child would use up the whole grace period.
    if (::kill(pid, 0) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGKILL);
}

}  // namespace tollivan::platform
