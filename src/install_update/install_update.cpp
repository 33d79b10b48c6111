#include "install_update/install_update.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "common/base64.h"
#include "common/trimmed.h"
#include "install_update/child.h"
#include "install_update/helper_step.h"
#include "install_update/owner.h"
#include "platform/linux/unique_fd.h"
#include "update/package_fields.h"
#include "update/signature.h"
#include "update/transfer.h"

namespace tollivan::install_update {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::UniqueFd;

constexpr std::string_view kPackageName = "tollivan";
constexpr const char* kHealthMark = "update-healthy";
constexpr const char* kInstalledName = "installed.deb";
constexpr const char* kPreviousName = "previous.deb";
// The package that was rolled back, kept for a look at what went wrong.
constexpr const char* kFailedName = "failed.deb";
constexpr std::string_view kIncomingPrefix = "incoming-";
// Where dpkg-deb, run as the unprivileged user, unpacks a package's control archive.
constexpr std::string_view kParsePrefix = "parse-";
constexpr std::size_t kSignatureBytes = 64;
// Far above any release; a caller cannot fill root's disk through the copy.
constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 30;
constexpr std::size_t kMaxVersionLength = 128;
constexpr auto kHealthPoll = 250ms;
constexpr const char* kUsage =
    "usage: install-update install PACKAGE NAME VERSION SIGNATURE STATE_DIR";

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
  ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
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

// A Debian version as the publisher signs it: an upstream part that starts with a digit,
// nothing dpkg could take for an option, nothing that needs quoting.
bool isDebianVersion(std::string_view version) {
  if (version.empty() || version.size() > kMaxVersionLength || version.front() < '0' ||
      version.front() > '9')
    return false;
  for (char c : version) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '+' || c == '~' || c == '-' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// The unprivileged user that reads a verified package's control fields.
Identity parsingUser() {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwnam_r("nobody", &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      entry.pw_uid != 0)
    return Identity{.uid = entry.pw_uid, .gid = entry.pw_gid, .groups = {}};
  return Identity{.uid = 65534, .gid = 65534, .groups = {}};
}

// An entry of the state directory, as a path apt-get can be given.
std::string entry(const std::string& dir, std::string_view name) {
  return (fs::path(dir) / name).string();
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What the caller offers: a package file and what it says the package is.
struct Offer {
  std::string package;
  std::string name;
  std::string version;
  std::string signature;
  std::string callersDir;
};

class Installer {
 public:
  Installer(const HelperConfig& config, std::ostream& out) : config_(config), out_(out) {}

  Step<int> run(const std::vector<std::string>& args, const std::optional<std::string>& pkexecUid);

 private:
  Step<void> actFor(uid_t caller);
  Step<void> checkOffer(const Offer& offer, const std::string& installed) const;
  Step<UniqueFd> openCallersPath(const std::string& what, const std::string& path,
                                 bool directory) const;
  Step<UniqueFd> openRootStateDir() const;
  void removeLeftovers() const;
  Step<std::string> stage(int packageFd);
  Step<void> verify(int copyFd, const Offer& offer) const;
  Step<update::PackageFields> readFields(int packageFd) const;
  Step<std::string> installedVersion() const;
  bool keepPrevious(const std::string& installed) const;
  bool healthy(int callersDir, const std::string& mark) const;
  bool waitHealthy(int callersDir, const std::string& mark) const;
  Step<int> rollBack(const std::string& version) const;
  Step<ChildExit> aptInstall(const std::vector<std::string>& args) const;

  const HelperConfig& config_;
  std::ostream& out_;
  Identity caller_;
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

// Root acts for itself; anyone else only when it is the PC's recorded owner, checked before
// anything of the caller's is opened or copied.
Step<void> Installer::actFor(uid_t caller) {
  if (caller == 0) {
    caller_ = Identity{.uid = 0, .gid = 0, .groups = {0}};
    return {};
  }
  auto owner = recordedOwner(config_.ownerFile);
  if (!owner) return std::unexpected(owner.error());
  if (*owner != caller)
    return refuse("user " + std::to_string(caller) + " is not the owner of this PC");
  auto identity = identityOf(caller);
  if (!identity)
    return refuse("user " + std::to_string(caller) + " has no entry in the user database");
  caller_ = std::move(*identity);
  return {};
}

// What can be refused from the arguments alone, before any file is touched.
Step<void> Installer::checkOffer(const Offer& offer, const std::string& installed) const {
  if (offer.name != kPackageName)
    return refuse("the package is " + offer.name + ", not " + std::string(kPackageName));
  if (!isDebianVersion(offer.version)) return refuse("the version is not a Debian version");
  if (!update::debianVersionIsNewer(offer.version, installed))
    return refuse("version " + offer.version + " is not newer than the installed " +
                  (installed.empty() ? std::string("(none)") : installed));
  if (auto raw = decodeBase64(offer.signature); !raw || raw->size() != kSignatureBytes)
    return refuse("the signature is not base64 of 64 bytes");
  return {};
}

// The path is opened by a child that has become the caller, so that root never looks up a
// component of it; what comes back must be the caller's own file or directory. Every way
// it can fail is told in the same words, so that the answer says nothing of what exists
// where the caller cannot look.
Step<UniqueFd> Installer::openCallersPath(const std::string& what, const std::string& path,
                                          bool directory) const {
  if (path.empty() || path.front() != '/') return refuse(what + " " + path + " is not absolute");
  const std::string refusal = what + " " + path + " is not a " +
                              (directory ? "directory" : "file") + " of user " +
                              std::to_string(caller_.uid) + " that it can open";
  // O_NONBLOCK keeps a FIFO from holding the open.
  const int flags = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | (directory ? O_DIRECTORY : 0);
  auto fd = openAs(caller_, AT_FDCWD, path, flags);
  if (!fd) return refuse(refusal);
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return failure(systemText("stat " + path));
  if ((directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) || st.st_uid != caller_.uid)
    return refuse(refusal);
  if (!directory && ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) & ~O_NONBLOCK) != 0)
    return failure(systemText("fcntl " + path));
  return std::move(*fd);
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
    const std::string name = item.path().filename().string();
    if (name.starts_with(kIncomingPrefix) || name.starts_with(kParsePrefix))
      fs::remove_all(item.path(), ec);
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

// The signature is checked over the copy's own bytes and the name and version the caller
// gave, before any program parses the file: an unsigned file never reaches dpkg-deb, tar or
// a decompressor running as root, or at all.
Step<void> Installer::verify(int copyFd, const Offer& offer) const {
  auto sha = update::computeSHA256(copyFd);
  if (!sha) return failure("hash the package copy: " + sha.error().text());
  const std::string text = update::signedUpdateText(offer.name, offer.version, *sha);
  if (auto verified = update::verifySignature(text, offer.signature, config_.keys); !verified)
    return refuse("the signature does not hold: " + verified.error().text());
  auto fields = readFields(copyFd);
  if (!fields) return std::unexpected(fields.error());
  if (fields->name != offer.name || fields->version != offer.version)
    return refuse("the package's control fields do not name the signed package and version");
  return {};
}

// A package's control fields, read by dpkg-deb running as an unprivileged user in a
// directory of its own inside root's: it reads the file through the descriptor it is
// handed, unpacks nothing where others could reach it, and nothing it prints reaches the
// caller.
Step<update::PackageFields> Installer::readFields(int packageFd) const {
  const Identity reader = parsingUser();
  std::string pattern = entry(config_.stateDir, std::string(kParsePrefix) + "XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr)
    return failure(systemText("create a directory in " + config_.stateDir));
  struct RemoveTree {
    std::string path;
    ~RemoveTree() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } removeTree{pattern};
  UniqueFd dir(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid() || ::fchown(dir.get(), reader.uid, reader.gid) != 0 ||
      ::fchmod(dir.get(), 0700) != 0)
    return failure(systemText("prepare " + pattern));
  // The reader opens the file again through /proc/self/fd, which checks only the file's own
  // mode; the package is no secret, and root's directory still keeps everyone else away.
  if (::fchmod(packageFd, 0644) != 0 || ::lseek(packageFd, 0, SEEK_SET) != 0)
    return failure(systemText("prepare the package for reading"));
  std::string output;
  ChildOptions options;
  options.captured = &output;
  options.quiet = true;
  options.stdinFd = packageFd;
  options.workDirFd = dir.get();
  options.as = reader;
  // dpkg-deb makes its directory beside where it starts: the reader's own.
  options.environment = {"TMPDIR=."};
  auto ran =
      runChild(config_.dpkgDeb, {"--field", "/proc/self/fd/0", "Package", "Version"}, options);
  if (!ran) return std::unexpected(ran.error());
  if (ran->code != 0) return refuse("the package cannot be read as a Debian package");
  auto fields = update::parsePackageFields(output);
  if (!fields) return refuse("the package cannot be read as a Debian package");
  return *fields;
}

// The installed version, empty when the package is not installed.
Step<std::string> Installer::installedVersion() const {
  std::string output;
  ChildOptions options;
  options.captured = &output;
  options.quiet = true;
  auto ran =
      runChild(config_.dpkgQuery, {"-W", "-f=${Version}", std::string(kPackageName)}, options);
  if (!ran) return std::unexpected(ran.error());
  if (ran->code != 0) return std::string();
  return std::string(trimmed(output));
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
    auto fields = fd.valid() ? readFields(fd.get()) : refuse("unreadable");
    kept = fields && fields->version == installed && ::rename(last.c_str(), previous.c_str()) == 0;
  }
  if (!kept) ::unlink(previous.c_str());
  return kept;
}

bool Installer::healthy(int callersDir, const std::string& mark) const {
  // Read as the caller too: the mark lies in a directory the caller controls.
  auto fd = openAs(caller_, callersDir, kHealthMark, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != caller_.uid)
    return false;
  char buffer[256];
  const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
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
  return runChild(config_.aptGet, full, {});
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
  if (args.size() != 6 || args[0] != "install") return refuse(kUsage);
  const auto caller = parseUid(pkexecUid);
  if (!caller) return refuse("PKEXEC_UID is not a user id");
  if (auto acting = actFor(*caller); !acting) return std::unexpected(acting.error());
  const Offer offer{.package = args[1],
                    .name = args[2],
                    .version = args[3],
                    .signature = args[4],
                    .callersDir = args[5]};
  if (auto parts = checkOffer(offer, ""); !parts) return std::unexpected(parts.error());

  auto package = openCallersPath("package", offer.package, false);
  if (!package) return std::unexpected(package.error());
  auto callersDir = openCallersPath("state directory", offer.callersDir, true);
  if (!callersDir) return std::unexpected(callersDir.error());
  auto stateDir = openRootStateDir();
  if (!stateDir) return std::unexpected(stateDir.error());
  removeLeftovers();
  // Under the lock: a run that installed meanwhile changes what counts as newer.
  auto installed = installedVersion();
  if (!installed) return std::unexpected(installed.error());
  if (auto newer = checkOffer(offer, *installed); !newer) return std::unexpected(newer.error());

  auto copyPath = stage(package->get());
  CopyGuard guard(copyPath_);
  if (!copyPath) return std::unexpected(copyPath.error());
  package->reset();
  // Only the copy is read from here on: the caller can no longer change what is checked.
  UniqueFd copy(::open(copyPath->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!copy.valid()) return failure(systemText("open " + *copyPath));
  if (auto verified = verify(copy.get(), offer); !verified)
    return std::unexpected(verified.error());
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
  const std::string& version = offer.version;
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
