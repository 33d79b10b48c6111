#include "platform/linux/proc_tree_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tollivan::platform::detail {

namespace {

// Enough rounds for a tree that forks while it is being stopped; each round stops what the
// previous one missed, and a stopped process forks no more.
constexpr int kMaxRounds = 16;

// Debian 12's glibc declares pidfd_open without C linkage, so C++ cannot link against it; the
// system calls are made directly.
int pidfdOpen(int pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void pidfdKill(int pidfd, int sig) {
  ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0);
}

struct ProcInfo {
  int pid = 0;
  char state = '?';
  int ppid = 0;
  int pgrp = 0;
  unsigned long long startTime = 0;  // in clock ticks since boot; tells a recycled pid apart
  unsigned uid = 0;
};

template <class T>
bool parseNumber(std::string_view text, T& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

std::optional<ProcInfo> readProc(int pid) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  ssize_t size;
  do {
    size = ::read(fd, buffer, sizeof buffer);
  } while (size < 0 && errno == EINTR);
  struct stat owner {};
  const bool owned = ::fstat(fd, &owner) == 0;
  ::close(fd);
  if (size <= 0 || !owned) return std::nullopt;

  // "pid (comm) state ppid pgrp session ... starttime ...": comm may hold spaces and
  // parentheses, so the fields are counted from the last ')'.
  std::string_view text(buffer, static_cast<std::size_t>(size));
  const auto close = text.rfind(')');
  if (close == std::string_view::npos || close + 2 >= text.size()) return std::nullopt;
  text.remove_prefix(close + 2);
  std::vector<std::string_view> fields;  // fields[0] is field 3 of proc(5), the state
  while (!text.empty() && fields.size() < 20) {
    const auto space = text.find(' ');
    fields.push_back(text.substr(0, space));
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  }
  ProcInfo info;
  info.pid = pid;
  info.uid = owner.st_uid;
  if (fields.size() < 20 || fields[0].size() != 1 || !parseNumber(fields[1], info.ppid) ||
      !parseNumber(fields[2], info.pgrp) || !parseNumber(fields[19], info.startTime)) {
    return std::nullopt;
  }
  info.state = fields[0][0];
  return info;
}

std::vector<ProcInfo> listProcesses() {
  std::vector<ProcInfo> result;
  DIR* dir = ::opendir("/proc");
  if (!dir) return result;
  while (const dirent* entry = ::readdir(dir)) {
    int pid = 0;
    if (parseNumber(std::string_view(entry->d_name), pid) && pid > 0) {
      if (auto info = readProc(pid)) result.push_back(*info);
    }
  }
  ::closedir(dir);
  return result;
}

// Every live process below `root` or in its group. Group members are roots of their own: one
// orphaned by its parent's death still leads to whatever it started in another session.
std::vector<ProcInfo> descendants(int root, const std::vector<ProcInfo>& all) {
  std::unordered_map<int, std::vector<const ProcInfo*>> children;
  std::vector<const ProcInfo*> reached;
  for (const auto& info : all) {
    children[info.ppid].push_back(&info);
    if (info.pgrp == root && info.pid != root) reached.push_back(&info);
  }
  std::unordered_set<int> seen{root};
  std::vector<int> frontier{root};
  for (const ProcInfo* member : reached) {
    seen.insert(member->pid);
    frontier.push_back(member->pid);
  }
  while (!frontier.empty()) {
    const int parent = frontier.back();
    frontier.pop_back();
    for (const ProcInfo* child : children[parent]) {
      if (!seen.insert(child->pid).second) continue;
      frontier.push_back(child->pid);
      reached.push_back(child);
    }
  }
  std::vector<ProcInfo> found;
  for (const ProcInfo* info : reached) {
    if (info->state != 'Z') found.push_back(*info);
  }
  return found;
}

}  // namespace

void killProcessTree(int pid) {
  const unsigned uid = ::geteuid();
  // A stopped process cannot fork, so stopping first lets the walk below catch up with a tree
  // that is still growing; SIGKILL ends stopped processes as well as running ones.
  ::kill(-pid, SIGSTOP);
  ::kill(pid, SIGSTOP);

  // Pids found in /proc may be recycled before they are signalled. A pidfd pins one process;
  // its start time, read again after the open, proves it is the one the walk found.
  std::map<int, int> pinned;  // pid -> pidfd
  for (int round = 0; round < kMaxRounds; ++round) {
    bool grew = false;
    for (const ProcInfo& info : descendants(pid, listProcesses())) {
      if (info.uid != uid || pinned.contains(info.pid)) continue;
      const int pidfd = pidfdOpen(info.pid);
      if (pidfd < 0) continue;
      const auto again = readProc(info.pid);
      if (!again || again->startTime != info.startTime) {
        ::close(pidfd);
        continue;
      }
      pidfdKill(pidfd, SIGSTOP);
      pinned.emplace(info.pid, pidfd);
      grew = true;
    }
    if (!grew) break;
  }

  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  for (const auto& [member, pidfd] : pinned) {
    pidfdKill(pidfd, SIGKILL);
    ::close(pidfd);
  }
}

void signalProcessTree(int pid, int sig) {
  const unsigned uid = ::geteuid();
  std::vector<int> pidfds;
  for (const ProcInfo& info : descendants(pid, listProcesses())) {
    if (info.uid != uid) continue;
    const int pidfd = pidfdOpen(info.pid);
    if (pidfd < 0) continue;
    const auto again = readProc(info.pid);
    if (again && again->startTime == info.startTime)
      pidfds.push_back(pidfd);
    else
      ::close(pidfd);
  }
  ::kill(-pid, sig);
  ::kill(pid, sig);
  for (int pidfd : pidfds) {
    pidfdKill(pidfd, sig);
    ::close(pidfd);
  }
}

std::vector<int> processTree(int pid) {
  std::vector<int> pids{pid};
  for (const ProcInfo& info : descendants(pid, listProcesses())) pids.push_back(info.pid);
  return pids;
}

std::optional<unsigned long long> liveStartTicks(int pid) {
  const auto info = readProc(pid);
  if (!info || info->state == 'Z' || info->state == 'X') return std::nullopt;
  return info->startTime;
}

}  // namespace tollivan::platform::detail
