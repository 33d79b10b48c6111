#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/linux/proc_net_tcp.h"
#include "platform/linux/proc_tree_linux.h"
#include "platform/process_table.h"

namespace tollivan::platform {

namespace fs = std::filesystem;

namespace {

// Every process id under /proc that belongs to the current user, except this program.
std::vector<int> ownProcesses() {
  std::vector<int> pids;
  const uid_t me = getuid();
  const int self = getpid();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const int pid = std::stoi(name);
    struct stat st {};
    if (pid == self || ::stat(entry.path().c_str(), &st) != 0 || st.st_uid != me) continue;
    pids.push_back(pid);
  }
  return pids;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file name of a process's program: the target of /proc/PID/exe, else its comm.
std::string programName(int pid) {
  std::error_code ec;
  const std::string base = "/proc/" + std::to_string(pid);
  fs::path exe = fs::read_symlink(base + "/exe", ec);
  if (!ec) {
    std::string name = exe.filename().string();
    const std::string deleted = " (deleted)";
    if (name.ends_with(deleted)) name.resize(name.size() - deleted.size());
    return name;
  }
  std::string comm = readWhole(base + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

}  // namespace

std::vector<int> pidsByProgramName(const std::string& name) {
  std::vector<int> found;
  // comm holds at most 15 bytes of the name, so a long name compares on that part.
  const std::string commName = name.substr(0, 15);
  for (int pid : ownProcesses()) {
    const std::string program = programName(pid);
    if (program == name || (name.size() > 15 && program == commName)) {
      found.push_back(pid);
    }
  }
  return found;
}

std::vector<int> pidsRunningProgram(const std::string& programPath) {
  std::vector<int> found;
  if (programPath.empty()) return found;
  std::error_code ec;
  const std::string canonical = fs::weakly_canonical(programPath, ec).string();
  if (ec) return found;
  struct stat wanted {};
  const bool exists = ::stat(canonical.c_str(), &wanted) == 0;
  for (int pid : ownProcesses()) {
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    // stat follows the link to the very file the process runs, even one renamed since.
    struct stat running {};
    if (exists && ::stat(exe.c_str(), &running) == 0 && running.st_dev == wanted.st_dev &&
        running.st_ino == wanted.st_ino) {
      found.push_back(pid);
      continue;
    }
    // A server started before its program was rebuilt runs a file that is gone; the kernel
    // still names it by its old path.
    std::error_code linkError;
    const std::string target = fs::read_symlink(exe, linkError).string();
    if (!linkError && (target == canonical || target == canonical + " (deleted)")) {
      found.push_back(pid);
    }
  }
  return found;
}

std::vector<int> pidsListeningOnTcpPort(int port) {
  std::set<unsigned long> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    for (unsigned long inode : linux_proc::listeningSocketInodes(readWhole(table), port)) {
      inodes.insert(inode);
    }
  }
  std::vector<int> owners;
  if (inodes.empty()) return owners;
  for (int pid : ownProcesses()) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      std::error_code linkError;
      const std::string target = fs::read_symlink(fd.path(), linkError).string();
      if (linkError || !target.starts_with("socket:[")) continue;
      unsigned long inode = std::strtoul(target.c_str() + 8, nullptr, 10);
      if (inodes.contains(inode)) {
        owners.push_back(pid);
        break;
      }
    }
  }
  return owners;
}

void killProcess(int pid) {
  if (pid > 0) ::kill(pid, SIGKILL);
}

namespace {

std::string userName(unsigned uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

}  // namespace

std::vector<PortHolder> tcpPortHolders(int port) {
  std::vector<PortHolder> holders;
  std::vector<unsigned long> inodes;  // holders[i] holds inodes[i]
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    for (const auto& socket : linux_proc::listeningSockets(readWhole(table), port)) {
      if (std::find(inodes.begin(), inodes.end(), socket.inode) != inodes.end()) continue;
      inodes.push_back(socket.inode);
      holders.push_back({socket.uid, userName(socket.uid), 0, ""});
    }
  }
  if (holders.empty()) return holders;
  // The sockets' processes, where their descriptor lists can be read.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const int pid = std::stoi(name);
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(entry.path() / "fd", fdError)) {
      std::error_code linkError;
      const std::string target = fs::read_symlink(fd.path(), linkError).string();
      if (linkError || !target.starts_with("socket:[")) continue;
      const unsigned long inode = std::strtoul(target.c_str() + 8, nullptr, 10);
      const auto at = std::find(inodes.begin(), inodes.end(), inode);
      if (at == inodes.end()) continue;
      PortHolder& holder = holders[static_cast<std::size_t>(at - inodes.begin())];
      if (holder.pid == 0) {
        holder.pid = pid;
        holder.program = programName(pid);
      }
    }
  }
  return holders;
}

std::vector<int> processTree(int pid) {
  return detail::processTree(pid);
}

}  // namespace tollivan::platform
