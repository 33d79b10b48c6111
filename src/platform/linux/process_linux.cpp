#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/linux/environment_lock.h"
#include "platform/linux/proc_tree_linux.h"
#include "platform/linux/unique_fd.h"

namespace tollivan::platform {

namespace {

// The log shows these texts next to the ones the Go tools print, so they follow Go's
// lower-case style: "no such file or directory", "killed". Acronyms ("CPU time limit
// exceeded", "I/O possible") keep their capitals.
std::string lowerFirst(const char* text) {
  std::string result(text);
  if (result.size() > 1 && std::isupper(static_cast<unsigned char>(result[0])) &&
      std::islower(static_cast<unsigned char>(result[1]))) {
    result[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(result[0])));
  }
  return result;
}

// strerror and strsignal may share a static buffer between threads; the *desc_np forms do not.
std::string errnoText(int err) {
  const char* text = ::strerrordesc_np(err);
  return text ? lowerFirst(text) : fmt::format("errno {}", err);
}

std::string signalText(int sig) {
  const char* text = ::sigdescr_np(sig);
  return text ? lowerFirst(text) : fmt::format("signal {}", sig);
}

struct PipeEnds {
  UniqueFd read;
  UniqueFd write;
};

Result<PipeEnds> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe: " + errnoText(errno));
  PipeEnds ends{UniqueFd(fds[0]), UniqueFd(fds[1])};
  // A parent started with a closed stdout could get 1 or 2 back here; the child's dup2 onto
  // 1 and 2 would then overwrite one write end with the other before it is used.
  if (ends.write.get() <= STDERR_FILENO) {
    const int moved = ::fcntl(ends.write.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return fail("pipe: " + errnoText(errno));
    ends.write.reset(moved);
  }
  return ends;
}

// The read end of an output pipe. A read under way keeps the descriptor open even when another
// thread closes the pipe: closing it beneath a blocked read would free the number for the next
// file opened anywhere in the program, and the read would go on with a stranger's data.
class FdPipe final : public Pipe {
 public:
  explicit FdPipe(UniqueFd fd) : fd_(fd.release()) {}
  ~FdPipe() override { close(); }

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    int fd;
    {
      std::lock_guard lock(mu_);
      if (closed_) return fail("read: file already closed");
      ++readers_;
      fd = fd_;
    }
    ssize_t count;
    do {
      count = ::read(fd, buffer, size);
    } while (count < 0 && errno == EINTR);
    const int err = errno;
    {
      std::lock_guard lock(mu_);
      --readers_;
      closeIfIdle();
    }
    if (count < 0) return fail("read: " + errnoText(err));
    return static_cast<std::size_t>(count);
  }

  void close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    closeIfIdle();
  }

 private:
  void closeIfIdle() {
    if (closed_ && readers_ == 0 && fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

  std::mutex mu_;
  int fd_;               // guarded by mu_
  int readers_ = 0;      // guarded by mu_
  bool closed_ = false;  // guarded by mu_
};

Status statusOf(const siginfo_t& info) {
  switch (info.si_code) {
    case CLD_EXITED:
      if (info.si_status == 0) return ok();
      return fail(fmt::format("exit status {}", info.si_status));
    case CLD_KILLED:
      return fail("signal: " + signalText(info.si_status));
    case CLD_DUMPED:
      return fail("signal: " + signalText(info.si_status) + " (core dumped)");
    default:
      return fail(fmt::format("wait: unexpected child state {}", info.si_code));
  }
}

// A pidfd becomes readable when its process ends, whoever its parent is; it also pins the
// process for the signals sent through it.
int pidfdOpen(int pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Whether the pidfd's process has ended, waiting at most `timeout` for it.
bool endedWithin(int pidfd, std::chrono::milliseconds timeout) {
  pollfd entry{pidfd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

class LinuxProcess final : public Process {
 public:
  // `child`: started by this program, so its status can be collected; otherwise adopted.
  LinuxProcess(pid_t pid, std::unique_ptr<FdPipe> out, std::unique_ptr<FdPipe> err, bool child)
      : pid_(pid),
        out_(std::move(out)),
        err_(std::move(err)),
        child_(child),
        pidfd_(pidfdOpen(pid)) {}

  // A process nobody waits for would stay a zombie for the life of the program, and a server
  // left running would keep its port. Its owner has let go of it, so it is ended and reaped,
  // unless it was released to run on.
  ~LinuxProcess() override {
    bool waited;
    {
      std::lock_guard lock(mu_);
      waited = waitCalled_ || released_;
    }
    if (!waited) {
      killTree();
      (void)wait();
    }
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  int pid() const override { return pid_; }
  Pipe* out() override { return out_.get(); }
  Pipe* err() override { return err_.get(); }

  Status wait() override {
    if (!claimWait()) return fail("exec: Wait was already called");
    if (!child_) {
      while (!endedWithin(pidfd_, std::chrono::hours(1))) {
      }
      return collect();
    }
    // WNOWAIT leaves the zombie in place, and with it the reservation on its pid and group id,
    // until the reap below; killTree takes the same lock, so it never signals a reused id.
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    const int err = errno;
    if (rc != 0) {
      std::lock_guard lock(mu_);
      reaped_ = true;
      return fail("wait: " + errnoText(err));
    }
    return collect();
  }

  std::optional<Status> waitUntilStopped(std::stop_token stop) override {
    if (!claimWait()) return fail("exec: Wait was already called");
    for (;;) {
      if (stop.stop_requested()) return std::nullopt;
      if (pidfd_ >= 0) {
        if (endedWithin(pidfd_, std::chrono::milliseconds(100))) return collect();
      } else {
        // No pidfd (an old kernel): ask without blocking, a tenth of a second apart.
        siginfo_t info{};
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
            info.si_pid != 0) {
          return collect();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  }

  void killTree() override {
    std::lock_guard lock(mu_);
    if (reaped_) return;
    detail::killProcessTree(pid_);
  }

  void terminateTree(std::chrono::milliseconds grace) override {
    {
      std::lock_guard lock(mu_);
      if (reaped_) return;
      detail::signalProcessTree(pid_, SIGTERM);
    }
    if (waitForReap(grace)) return;
    killTree();
    // What SIGKILL ends is gone at once; its waiter reaps it within moments.
    (void)waitForReap(std::chrono::seconds(1));
  }

  void release() override {
    std::lock_guard lock(mu_);
    released_ = true;
  }

 private:
  bool waitForReap(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (reaped_) return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  bool claimWait() {
    std::lock_guard lock(mu_);
    if (waitCalled_) return false;
    waitCalled_ = true;
    return true;
  }

  // The process has ended: reaps a child and reads its status. An adopted process was
  // reaped by whoever its parent is, and its status is not known here.
  Status collect() {
    std::lock_guard lock(mu_);
    reaped_ = true;
    if (!child_) return fail("exit status unknown");
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail("wait: " + errnoText(errno));
    return statusOf(info);
  }

  const pid_t pid_;
  std::unique_ptr<FdPipe> out_;
  std::unique_ptr<FdPipe> err_;
  const bool child_;
  const int pidfd_;
  std::mutex mu_;
  bool waitCalled_ = false;  // guarded by mu_
  bool reaped_ = false;      // guarded by mu_
  bool released_ = false;    // guarded by mu_
};

// Owns the posix_spawn attribute and file-action objects and keeps the first failure.
class SpawnSetup {
 public:
  SpawnSetup() {
    check(::posix_spawn_file_actions_init(&actions_));
    check(::posix_spawnattr_init(&attr_));
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void check(int rc) {
    if (error_ == 0) error_ = rc;
  }
  int error() const { return error_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  int error_ = 0;
};

// NUL-terminated pointer array over `strings`, which must outlive it.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

}  // namespace

// posix_spawn rather than fork: glibc runs the child on a vfork-style clone that touches no
// state of ours, which keeps it safe in this multithreaded program, and it reports an exec
// failure as its return value. A program path with a '/' is used as given, so a relative one
// is found from the child's working directory.
Result<std::unique_ptr<Process>> Process::start(const ProcessSpec& command) {
  std::string path = command.program;
  if (path.find('/') == std::string::npos) {
    std::string searchPath;
    {
      std::lock_guard guard(environmentLock());
      const char* value = std::getenv("PATH");
      if (value) searchPath = value;
    }
    auto found = lookPath(path, searchPath);
    if (!found) {
      return fail(fmt::format("exec: \"{}\": executable file not found in $PATH", path));
    }
    path = std::move(*found);
  }

  // posix_spawn gives one errno for a failed chdir and a failed exec alike; checking the
  // directory first names the right culprit in all but a racing case.
  if (!command.workingDir.empty()) {
    struct stat info {};
    if (::stat(command.workingDir.c_str(), &info) != 0) {
      return fail(fmt::format("chdir {}: {}", command.workingDir, errnoText(errno)));
    }
    if (!S_ISDIR(info.st_mode)) {
      return fail(fmt::format("chdir {}: {}", command.workingDir, errnoText(ENOTDIR)));
    }
  }

  SpawnSetup setup;
  PipeEnds outPipe;
  PipeEnds errPipe;
  setup.check(
      ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
  switch (command.output) {
    case OutputMode::Separate: {
      auto out = makePipe();
      if (!out) return out.error();
      auto err = makePipe();
      if (!err) return err.error();
      outPipe = std::move(*out);
      errPipe = std::move(*err);
      setup.check(
          ::posix_spawn_file_actions_adddup2(setup.actions(), outPipe.write.get(), STDOUT_FILENO));
      setup.check(
          ::posix_spawn_file_actions_adddup2(setup.actions(), errPipe.write.get(), STDERR_FILENO));
      break;
    }
    case OutputMode::Merged: {
      auto out = makePipe();
      if (!out) return out.error();
      outPipe = std::move(*out);
      setup.check(
          ::posix_spawn_file_actions_adddup2(setup.actions(), outPipe.write.get(), STDOUT_FILENO));
      setup.check(
          ::posix_spawn_file_actions_adddup2(setup.actions(), STDOUT_FILENO, STDERR_FILENO));
      break;
    }
    case OutputMode::Discard:
      setup.check(::posix_spawn_file_actions_addopen(setup.actions(), STDOUT_FILENO, "/dev/null",
                                                     O_WRONLY, 0));
      setup.check(
          ::posix_spawn_file_actions_adddup2(setup.actions(), STDOUT_FILENO, STDERR_FILENO));
      break;
    case OutputMode::Files:
      setup.check(::posix_spawn_file_actions_addopen(setup.actions(), STDOUT_FILENO,
                                                     command.stdoutFile.c_str(),
                                                     O_WRONLY | O_CREAT | O_APPEND, 0600));
      setup.check(::posix_spawn_file_actions_addopen(setup.actions(), STDERR_FILENO,
                                                     command.stderrFile.c_str(),
                                                     O_WRONLY | O_CREAT | O_APPEND, 0600));
      break;
    case OutputMode::Inherit:
      break;
  }
  if (!command.workingDir.empty()) {
    setup.check(
        ::posix_spawn_file_actions_addchdir_np(setup.actions(), command.workingDir.c_str()));
  }

  // A group of its own lets killTree end the child with everything it started. Signal
  // dispositions and the mask are reset because ignored signals survive exec: a program that
  // ignores SIGPIPE would otherwise hand that on to the server.
  sigset_t none;
  sigset_t all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  // A session of its own makes the child the leader of its own group as well.
  const short grouping = command.ownSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  setup.check(::posix_spawnattr_setflags(
      setup.attr(), static_cast<short>(grouping | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)));
  if (!command.ownSession) setup.check(::posix_spawnattr_setpgroup(setup.attr(), 0));
  setup.check(::posix_spawnattr_setsigmask(setup.attr(), &none));
  setup.check(::posix_spawnattr_setsigdefault(setup.attr(), &all));
  if (setup.error() != 0) return fail("posix_spawn: " + errnoText(setup.error()));

  std::vector<std::string> argStrings;
  argStrings.reserve(command.args.size() + 1);
  argStrings.push_back(command.program);
  argStrings.insert(argStrings.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv = pointersTo(argStrings);
  std::vector<std::string> envStrings = command.env.value_or(std::vector<std::string>{});
  std::vector<char*> envp = pointersTo(envStrings);

  pid_t pid = 0;
  int rc;
  if (command.env) {
    rc = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), argv.data(), envp.data());
  } else {
    // The child reads environ before its exec, while this call is still under way.
    std::lock_guard guard(environmentLock());
    rc = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  }
  if (rc != 0) return fail(fmt::format("fork/exec {}: {}", path, errnoText(rc)));

  // The write ends now belong to the child alone; closing ours lets the reader see the end.
  outPipe.write.reset();
  errPipe.write.reset();
  auto pipeOf = [](PipeEnds& ends) {
    return ends.read.get() >= 0 ? std::make_unique<FdPipe>(std::move(ends.read)) : nullptr;
  };
  return std::make_unique<LinuxProcess>(pid, pipeOf(outPipe), pipeOf(errPipe), /*child=*/true);
}

Result<std::unique_ptr<Process>> Process::adopt(int pid, std::uint64_t startTicks) {
  if (pid <= 0) return fail(fmt::format("no process {}", pid));
  auto process = std::make_unique<LinuxProcess>(pid, nullptr, nullptr, /*child=*/false);
  // Checked after the pidfd is open, so the process it pins is the one that was recorded.
  if (detail::liveStartTicks(pid) != startTicks) {
    process->release();
    return fail(fmt::format("process {} is no longer the one recorded", pid));
  }
  return std::unique_ptr<Process>(std::move(process));
}

std::optional<std::uint64_t> processStartTicks(int pid) {
  auto ticks = detail::liveStartTicks(pid);
  if (!ticks) return std::nullopt;
  return static_cast<std::uint64_t>(*ticks);
}

// Empty and relative entries are skipped: to a shell they name the current directory, and a
// supervisor should not run whatever happens to sit in its working directory.
std::optional<std::string> lookPath(const std::string& name, const std::string& path) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    return isExecutableFile(name) ? std::optional(name) : std::nullopt;
  }
  std::string_view rest(path);
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (dir.starts_with('/')) {
      std::string candidate(dir);
      if (!candidate.ends_with('/')) candidate += '/';
      candidate += name;
      if (isExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> result;
  std::lock_guard guard(environmentLock());
  for (char** entry = environ; entry && *entry; ++entry) result.emplace_back(*entry);
  return result;
}

}  // namespace tollivan::platform
