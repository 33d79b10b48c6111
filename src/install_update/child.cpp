/*
 * Runs programs and opens files for a root process, with another user's rights where asked, by
 * forking a child that takes them on. runChild builds the argument and environment arrays before
 * the fork; the child then arranges its descriptors and directory, drops root and executes, while
 * the parent drains any captured output and waits. openAs forks a child that opens one path and
 * sends the descriptor back over a socket pair.
 */
#include "install_update/child.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace tollivan::install_update {

namespace {

using platform::UniqueFd;

// Children get this and nothing else, whatever the caller's environment held.
constexpr const char* kChildPath = "/usr/sbin:/usr/bin:/sbin:/bin";
constexpr std::size_t kMaxCaptured = 65536;

// In a forked child: takes on `user` for good. Only async-signal-safe calls.
bool becomeUser(const Identity& user) {
  // The order matters: once the user id is no longer root's, the process may not change its groups
  // or group id. Setting the real, effective and saved ids together leaves no root id to return
  // to.
  if (::setgroups(user.groups.size(), user.groups.data()) != 0) return false;
  if (::setresgid(user.gid, user.gid, user.gid) != 0) return false;
  if (::setresuid(user.uid, user.uid, user.uid) != 0) return false;
  // A root that could come back would make the rest pointless.
  return user.uid == 0 || ::setuid(0) != 0;
}

// Ignored signals and the signal mask survive execve, so without this a program would inherit the
// SIGPIPE and SIGHUP handling of its parent.
void resetSignals() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);
  ::sigaction(SIGHUP, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

Step<ChildExit> waitFor(pid_t pid, const std::string& program) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return failure(systemText("wait for " + program));
  }
  if (WIFEXITED(status)) return ChildExit{WEXITSTATUS(status)};
  // waitpid without WUNTRACED does not report stopped children, so what remains is death by a
  // signal: SIGKILL, number 9, gives 137.
  return ChildExit{128 + WTERMSIG(status)};
}

}  // namespace

std::optional<Identity> identityOf(uid_t uid) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  Identity identity{.uid = uid, .gid = entry.pw_gid, .groups = {}};
  int count = 64;
  for (int tries = 0; tries < 4; ++tries) {
    identity.groups.resize(static_cast<std::size_t>(count));
    const int wanted = count;
    if (::getgrouplist(entry.pw_name, entry.pw_gid, identity.groups.data(), &count) >= 0) {
      identity.groups.resize(static_cast<std::size_t>(count));
      return identity;
    }
    // On a short buffer getgrouplist normally puts the needed number in count. If count has not
    // grown, the size doubles instead, from 64 to 128 for example, so the next try has more room.
    if (count <= wanted) count = wanted * 2;
  }
  // After four tries that were too small, the identity keeps its primary group alone.
  identity.groups = {entry.pw_gid};
  return identity;
}

Step<ChildExit> runChild(const std::string& program, const std::vector<std::string>& args,
                         const ChildOptions& options) {
  // argv points into these strings, so the vector must be complete before a pointer is taken; a
  // later insertion could move them.
  std::vector<std::string> owned;
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = {std::string("PATH=") + kChildPath,
                                          "DEBIAN_FRONTEND=noninteractive"};
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null.valid()) return failure(systemText("open /dev/null"));
  int pipeFds[2] = {-1, -1};
  if (options.captured != nullptr && ::pipe2(pipeFds, O_CLOEXEC) != 0)
    return failure(systemText("pipe"));
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);
  const int input = options.stdinFd >= 0 ? options.stdinFd : null.get();

  const pid_t pid = ::fork();
  if (pid < 0) return failure(systemText("fork " + program));
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    resetSignals();
    ::umask(022);
    if (::dup2(input, STDIN_FILENO) < 0) ::_exit(127);
    // Standard output is set before quiet replaces standard error, so without capture it still
    // reaches the parent's standard error.
    if (::dup2(options.captured != nullptr ? writeEnd.get() : STDERR_FILENO, STDOUT_FILENO) < 0)
      ::_exit(127);
    if (options.quiet && ::dup2(null.get(), STDERR_FILENO) < 0) ::_exit(127);
    if (options.workDirFd >= 0 ? ::fchdir(options.workDirFd) != 0 : ::chdir("/") != 0) ::_exit(127);
    // This closes the working directory's descriptor as well, which is why fchdir comes first.
    if (::close_range(3, ~0U, 0) != 0) {
      for (int fd = 3; fd < 65536; ++fd) ::close(fd);
    }
    if (options.as && !becomeUser(*options.as)) ::_exit(127);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // While the parent held its own write end, the read loop below would never see the end of the
  // output.
  writeEnd.reset();
  if (options.captured != nullptr) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Reading goes on past the limit and drops the rest, because a child facing a full pipe
      // would block and never exit.
      if (options.captured->size() < kMaxCaptured)
        options.captured->append(buffer, static_cast<std::size_t>(n));
    }
  }
  return waitFor(pid, program);
}

std::expected<UniqueFd, int> openAs(const Identity& user, int dirFd, const std::string& path,
                                    int flags) {
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return std::unexpected(errno);
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(errno);
  if (pid == 0) {
    // Stays EPERM when the child cannot become the user, so the caller sees that as a refused
    // open.
    int result = EPERM;
    int fd = -1;
    if (becomeUser(user)) {
      fd = ::openat(dirFd, path.c_str(), flags | O_CLOEXEC);
      result = fd >= 0 ? 0 : errno;
    }
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec data{&result, sizeof result};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (fd >= 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    ::_exit(::sendmsg(theirs.get(), &message, MSG_NOSIGNAL) == sizeof result ? 0 : 1);
  }
  // With this end closed, a child that dies before sending makes recvmsg return 0 instead of
  // waiting forever, and the size check below turns that into EIO.
  theirs.reset();
  int result = EIO;
  char control[CMSG_SPACE(sizeof(int))] = {};
  iovec data{&result, sizeof result};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got = -1;
  do {
    got = ::recvmsg(ours.get(), &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  UniqueFd received;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); got > 0 && header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
      // The kernel has already installed the descriptor in this process, so it gets an owner at
      // once and is closed on the error returns below.
      received.reset(fd);
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (got != sizeof result) return std::unexpected(EIO);
  if (result != 0) return std::unexpected(result);
  if (!received.valid()) return std::unexpected(EIO);
  return received;
}

}  // namespace tollivan::install_update
