#include "install_update/install_update.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "common/base64.h"
#include "update/package_fields.h"
#include "update/signature.h"
#include "update/transfer.h"
#include "platform/linux/unique_fd.h"

namespace tollivan::install_update {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::UniqueFd;

constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;
constexpr int kExitRolledBack = 3;
constexpr int kExitNothingKept = 4;

constexpr std::string_view kPackageName = "tollivan";
constexpr const char* kHealthMark = "update-healthy";
constexpr const char* kInstalledName = "installed.deb";
constexpr const char* kPreviousName = "previous.deb";
// The package that was rolled back, kept for a look at what went wrong.
constexpr const char* kFailedName = "failed.deb";
constexpr std::string_view kIncomingPrefix = "incoming-";
constexpr std::size_t kSignatureBytes = 64;
// Far above any release; a caller cannot fill root's disk through the copy.
constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 30;
constexpr auto kHealthPoll = 250ms;
// apt-get and dpkg get this and nothing else, whatever the caller's environment held.
constexpr const char* kChildPath = "/usr/sbin:/usr/bin:/sbin:/bin";

// Why a run ends early: the exit code and the line for the error stream.
struct Stop {
  int code;
  std::string message;
};
template <class T>
using Step = std::expected<T, Stop>;

std::unexpected<Stop> refuse(std::string reason) {
  return std::unexpected(Stop{kExitRefused, "refused: " + std::move(reason)});
}
std::unexpected<Stop> failure(std::string what) {
  return std::unexpected(Stop{kExitFailed, std::move(what)});
}
std::string systemText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}


std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

// A closed standard descriptor would be handed to the next file opened, and a line meant
// for the caller would land in it.
void openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) ::close(null);
  }
}

void keepOnlyFixedEnvironment() {
  ::clearenv();
  ::setenv("PATH", kChildPath, 1);
  ::setenv("DEBIAN_FRONTEND", "noninteractive", 1);
}

// The user the helper acts for: pkexec names the one who asked in PKEXEC_UID.
std::optional<uid_t> parseUid(const std::optional<std::string>& pkexecUid) {
  if (!pkexecUid) return ::getuid();
  const std::string& text = *pkexecUid;
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const auto uid = static_cast<uid_t>(value);
  if (uid != value || uid == static_cast<uid_t>(-1)) return std::nullopt;
  return uid;
}

// How a child ran: its exit code, or 128 + the signal that ended it.
struct ChildExit {
  int code;
};

// Runs `program` with an argument vector, never through a shell, from "/" with the fixed
// environment, standard input from /dev/null and no descriptor of the helper but the
// standard ones. Its standard output is gathered into `captured` when given, otherwise it
// joins the helper's standard error so that the caller's lines on standard output stay
// only the helper's own; `quiet` sends its standard error nowhere.
Step<ChildExit> runChild(const std::string& program, const std::vector<std::string>& args,
                         std::string* captured = nullptr, bool quiet = false) {
  std::vector<std::string> owned;
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string pathEntry = std::string("PATH=") + kChildPath;
  std::string frontendEntry = "DEBIAN_FRONTEND=noninteractive";
  char* envp[] = {pathEntry.data(), frontendEntry.data(), nullptr};

  UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null.valid()) return failure(systemText("open /dev/null"));
  int pipeFds[2] = {-1, -1};
  if (captured != nullptr && ::pipe2(pipeFds, O_CLOEXEC) != 0) return failure(systemText("pipe"));
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);

  const pid_t pid = ::fork();
  if (pid < 0) return failure(systemText("fork " + program));
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    ::sigaction(SIGHUP, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::umask(022);
    if (::dup2(null.get(), STDIN_FILENO) < 0) ::_exit(127);
    if (::dup2(captured != nullptr ? writeEnd.get() : STDERR_FILENO, STDOUT_FILENO) < 0)
      ::_exit(127);
    if (quiet && ::dup2(null.get(), STDERR_FILENO) < 0) ::_exit(127);
    if (::close_range(3, ~0U, 0) != 0) {
      for (int fd = 3; fd < 65536; ++fd) ::close(fd);
    }
    if (::chdir("/") != 0) ::_exit(127);
    ::execve(program.c_str(), argv.data(), envp);
    ::_exit(127);
  }
  writeEnd.reset();
  if (captured != nullptr) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // A version is short; more than this is not an answer worth keeping.
      if (captured->size() < 65536) captured->append(buffer, static_cast<std::size_t>(n));
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return failure(systemText("wait for " + program));
  }
  if (WIFEXITED(status)) return ChildExit{WEXITSTATUS(status)};
  return ChildExit{128 + WTERMSIG(status)};
}

// An entry of the state directory, as a path apt-get can be given.
std::string entry(const std::string& dir, std::string_view name) {
  return (fs::path(dir) / name).string();
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class Installer {
 public:
  Installer(const HelperConfig& config, std::ostream& out) : config_(config), out_(out) {}

  Step<int> run(const std::vector<std::string>& args, const std::optional<std::string>& pkexecUid);

 private:
  Step<UniqueFd> openCallersPath(const std::string& what, const std::string& path,
                                 bool directory) const;
  Step<UniqueFd> openRootStateDir() const;
  void removeLeftovers() const;
  Step<std::string> stage(int packageFd);
  Step<update::PackageFields> check(int copyFd, const std::string& signature,
                                    const std::string& installed) const;
  Step<std::string> installedVersion() const;
  bool keepPrevious(const std::string& installed) const;
  bool healthy(int callersDir, const std::string& mark) const;
  bool waitHealthy(int callersDir, const std::string& mark) const;
  Step<int> rollBack(const std::string& version) const;
  Step<ChildExit> aptInstall(const std::vector<std::string>& args) const;

  const HelperConfig& config_;
  std::ostream& out_;
  uid_t caller_ = 0;
  std::string copyPath_;
};

// The copy in the state directory is removed unless it was installed.
class CopyGuard {
 public:
  explicit CopyGuard(std::string path) : path_(std::move(path)) {}
  ~CopyGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

Step<UniqueFd> Installer::openCallersPath(const std::string& what, const std::string& path,
                                          bool directory) const {
  if (path.empty() || path.front() != '/') return refuse(what + " " + path + " is not absolute");
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return refuse(systemText(what + " " + path));
  if (S_ISLNK(st.st_mode)) return refuse(what + " " + path + " is a symbolic link");
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return refuse(what + " " + path + (directory ? " is not a directory" : " is not a file"));
  // O_NOFOLLOW and the checks on the open descriptor hold even when the path is swapped
  // after the lstat; O_NONBLOCK keeps a FIFO swapped in from blocking the open.
  const int flags =
      O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (directory ? O_DIRECTORY : 0);
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd.valid()) return refuse(systemText("open " + what + " " + path));
  if (::fstat(fd.get(), &st) != 0) return failure(systemText("stat " + path));
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return refuse(what + " " + path + " changed while it was opened");
  if (st.st_uid != caller_)
    return refuse(what + " " + path + " is not owned by user " + std::to_string(caller_));
  if (!directory && ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0)
    return failure(systemText("fcntl " + path));
  return fd;
}

Step<UniqueFd> Installer::openRootStateDir() const {
  const fs::path dir(config_.stateDir);
  if (!dir.is_absolute())
    return failure("the state directory " + config_.stateDir + " is not absolute");
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return failure("create " + dir.parent_path().string() + ": " + ec.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return failure(systemText("create " + config_.stateDir));
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP || errno == ENOTDIR)
      return refuse(config_.stateDir + " is a symbolic link or no directory");
    return failure(systemText("open " + config_.stateDir));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failure(systemText("stat " + config_.stateDir));
  if (st.st_uid != 0 || (st.st_mode & 07777) != 0700)
    return refuse(config_.stateDir + " is not root's own directory (owner root, mode 0700)");
  // One install at a time: the kept packages' names are shared by every run.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return failure(systemText("lock " + config_.stateDir));
  }
  return fd;
}

// Copies a run that was cut off left behind; under the lock no other run is using one.
void Installer::removeLeftovers() const {
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(config_.stateDir, ec)) {
    if (item.path().filename().string().starts_with(kIncomingPrefix)) fs::remove(item.path(), ec);
  }
}

Step<std::string> Installer::stage(int packageFd) {
  std::string pattern = entry(config_.stateDir, std::string(kIncomingPrefix) + "XXXXXX.deb");
  UniqueFd copy(::mkostemps(pattern.data(), 4, O_CLOEXEC));
  if (!copy.valid()) return failure(systemText("create a copy in " + config_.stateDir));
  copyPath_ = pattern;
  char buffer[65536];
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(packageFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(systemText("read the package"));
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > kMaxPackageBytes) return refuse("the package is larger than any release");
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(copy.get(), buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return failure(systemText("write " + copyPath_));
      done += w;
    }
  }
  if (::fsync(copy.get()) != 0) return failure(systemText("sync " + copyPath_));
  return copyPath_;
}

Step<update::PackageFields> Installer::check(int copyFd, const std::string& signature,
                                             const std::string& installed) const {
  auto fields = update::readPackageFields(copyFd);
  if (!fields) return refuse(fields.error().text());
  if (fields->name != kPackageName)
    return refuse("the package is " + fields->name + ", not " + std::string(kPackageName));
  if (!update::debianVersionIsNewer(fields->version, installed))
    return refuse("version " + fields->version + " is not newer than the installed " +
                  (installed.empty() ? std::string("(none)") : installed));
  auto sha = update::computeSHA256(copyFd);
  if (!sha) return failure("hash the package copy: " + sha.error().text());
  const std::string text = update::signedUpdateText(fields->name, fields->version, *sha);
  if (auto verified = update::verifySignature(text, signature, config_.keys); !verified)
    return refuse("the signature does not hold: " + verified.error().text());
  return *fields;
}

// The installed version, empty when the package is not installed.
Step<std::string> Installer::installedVersion() const {
  std::string output;
  auto ran = runChild(config_.dpkgQuery, {"-W", "-f=${Version}", std::string(kPackageName)},
                      &output, true);
  if (!ran) return std::unexpected(ran.error());
  if (ran->code != 0) return std::string();
  return trimmed(output);
}

// The package this helper installed last becomes the one to roll back to, when it is what
// is installed now. Anything else kept from before is no way back to the running version
// and is dropped, so that a rollback never lands on an unrelated old release.
bool Installer::keepPrevious(const std::string& installed) const {
  const std::string last = entry(config_.stateDir, kInstalledName);
  const std::string previous = entry(config_.stateDir, kPreviousName);
  bool kept = false;
  if (!installed.empty() && isRegularFile(last)) {
    UniqueFd fd(::open(last.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    auto fields = fd.valid() ? update::readPackageFields(fd.get())
                             : Result<update::PackageFields>(Error("unreadable"));
    kept = fields && fields->version == installed && ::rename(last.c_str(), previous.c_str()) == 0;
  }
  if (!kept) ::unlink(previous.c_str());
  return kept;
}

bool Installer::healthy(int callersDir, const std::string& mark) const {
  UniqueFd fd(
      ::openat(callersDir, kHealthMark, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != caller_) return false;
  char buffer[256];
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  return n > 0 && trimmed(std::string_view(buffer, static_cast<std::size_t>(n))) == mark;
}

bool Installer::waitHealthy(int callersDir, const std::string& mark) const {
  const auto deadline = std::chrono::steady_clock::now() + config_.healthWait;
  for (;;) {
    if (healthy(callersDir, mark)) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kHealthPoll, deadline - now));
  }
}

Step<ChildExit> Installer::aptInstall(const std::vector<std::string>& args) const {
  std::vector<std::string> full = {"install", "-y"};
  full.insert(full.end(), args.begin(), args.end());
  return runChild(config_.aptGet, full);
}

Step<int> Installer::rollBack(const std::string& version) const {
  const std::string last = entry(config_.stateDir, kInstalledName);
  const std::string previous = entry(config_.stateDir, kPreviousName);
  if (!isRegularFile(previous))
    return std::unexpected(
        Stop{kExitNothingKept, "no previous package kept; nothing to roll back to"});
  auto ran = aptInstall({"--allow-downgrades", previous});
  if (!ran) return std::unexpected(ran.error());
  if (ran->code != 0)
    return failure("rollback failed: apt-get failed (exit " + std::to_string(ran->code) + ")");
  const std::string failed = entry(config_.stateDir, kFailedName);
  if (::rename(last.c_str(), failed.c_str()) != 0 || ::rename(previous.c_str(), last.c_str()) != 0)
    return failure(systemText("keep the package rolled back to"));
  out_ << "rolled-back v" << version << '\n' << std::flush;
  return kExitRolledBack;
}

Step<int> Installer::run(const std::vector<std::string>& args,
                         const std::optional<std::string>& pkexecUid) {
  if (::geteuid() != 0) return refuse("install-update must run as root");
  if (args.size() != 4 || args[0] != "install")
    return refuse("usage: install-update install PACKAGE SIGNATURE STATE_DIR");
  const auto caller = parseUid(pkexecUid);
  if (!caller) return refuse("PKEXEC_UID is not a user id");
  caller_ = *caller;
  const std::string& signature = args[2];
  if (auto raw = decodeBase64(signature); !raw || raw->size() != kSignatureBytes)
    return refuse("the signature is not base64 of 64 bytes");

  auto package = openCallersPath("package", args[1], false);
  if (!package) return std::unexpected(package.error());
  auto callersDir = openCallersPath("state directory", args[3], true);
  if (!callersDir) return std::unexpected(callersDir.error());
  auto stateDir = openRootStateDir();
  if (!stateDir) return std::unexpected(stateDir.error());
  removeLeftovers();

  auto copyPath = stage(package->get());
  CopyGuard guard(copyPath_);
  if (!copyPath) return std::unexpected(copyPath.error());
  package->reset();
  // Only the copy is read from here on: the caller can no longer change what is checked.
  UniqueFd copy(::open(copyPath->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!copy.valid()) return failure(systemText("open " + *copyPath));
  auto installed = installedVersion();
  if (!installed) return std::unexpected(installed.error());
  auto fields = check(copy.get(), signature, *installed);
  if (!fields) return std::unexpected(fields.error());
  copy.reset();

  const std::string last = entry(config_.stateDir, kInstalledName);
  const std::string previous = entry(config_.stateDir, kPreviousName);
  const bool keptPrevious = keepPrevious(*installed);
  auto ran = aptInstall({*copyPath});
  if (!ran || ran->code != 0) {
    if (keptPrevious) ::rename(previous.c_str(), last.c_str());
    if (!ran) return std::unexpected(ran.error());
    return failure("apt-get failed (exit " + std::to_string(ran->code) + ")");
  }
  if (::rename(copyPath->c_str(), last.c_str()) != 0)
    return failure(systemText("keep the installed package as " + last));
  guard.release();
  ::fsync(stateDir->get());
  const std::string& version = fields->version;
  out_ << "installed v" << version << '\n' << std::flush;

  if (waitHealthy(callersDir->get(), "v" + version)) {
    out_ << "healthy\n" << std::flush;
    return 0;
  }
  return rollBack(version);
}

}  // namespace

int runInstallUpdate(const HelperConfig& config, const std::vector<std::string>& args,
                     std::ostream& out, std::ostream& err) {
  openStandardDescriptors();
  // The caller going away (its end of the pipes closed, its terminal hung up) must not cut
  // an install short between apt-get and the rollback.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  ::umask(077);
  const char* pkexecUid = ::getenv("PKEXEC_UID");
  const std::optional<std::string> uidText =
      pkexecUid != nullptr ? std::optional<std::string>(pkexecUid) : std::nullopt;
  keepOnlyFixedEnvironment();
  if (::chdir("/") != 0) {
    err << "install-update: " << systemText("chdir /") << '\n' << std::flush;
    return kExitFailed;
  }
  Installer installer(config, out);
  auto result = installer.run(args, uidText);
  if (result) return *result;
  err << "install-update: " << result.error().message << '\n' << std::flush;
  return result.error().code;
}

}  // namespace tollivan::install_update
