// The root helper that installs a signed update, run for real as root on behalf of user
// nobody (as pkexec would), with real Debian packages signed by the test key, against the
// stand-ins for apt-get and dpkg-query that install into the build tree's update-fake/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/base64.h"
#include "platform/file_write.h"
#include "platform/process.h"
#include "test_locations.h"
#include "test_support.h"
#include "update/release_keys.h"
#include "update/transfer.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The tests repeat this uid as text in PKEXEC_UID, in the owner record and in the refusal wording,
// so a change here must be made in those strings too.
constexpr uid_t kNobody = 65534;
const fs::path kHelper = test_locations::installUpdateHelper;
const fs::path kFake = test_locations::updateFakeDir;
// Root's own directory for the helper: it holds the incoming- copy during an install, then
// installed.deb, and previous.deb while a rollback is possible. SetUp deletes it with the rest of
// kFake and does not make it again.
const fs::path kVarLib = kFake / "var-lib";
const fs::path kKeys = fs::path(test_locations::fixturesDir) / "update-keys";
const fs::path kPolicy = test_locations::policyFile;

// A file that cannot be read gives an empty string instead of a failure, so callers that expect
// content see a mismatch, and a missing log reads as no lines.
std::string readFile(const fs::path& path) {
  auto content = readWholeFile(path.string());
  return content ? *content : std::string();
}

// The temporary stream is destroyed at the end of its statement, so the content is on file before
// the owner changes. The mode is left to the umask; callers that depend on a mode set it
// afterwards. A failed assertion leaves only this function, not the calling test.
void writeFile(const fs::path& path, const std::string& content, uid_t owner = 0) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
}

// A closing newline adds no empty entry: "a\nb\n" gives two lines and "" gives none, so the size
// can be compared with the number of lines expected.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Standard output and error come back as one text, so a comparison with the result also covers
// warnings. A failing program is recorded as a test failure, but the caller carries on with
// whatever was printed.
std::string run(const std::string& program, const std::vector<std::string>& args) {
  std::string output;
  platform::ProcessSpec command;
  command.program = program;
  command.args = args;
  command.output = platform::OutputMode::Merged;
  auto status = platform::runAndCollect(command, output);
  EXPECT_TRUE(status) << program << ": " << output;
  return output;
}

struct HelperRun {
  // Stays -1 when the pipes or the helper cannot be started. Otherwise it is the exit code, or 128
  // plus the signal number, so a helper ended by SIGKILL (9) gives 137.
  int code = -1;
  std::string out;
  std::string err;
  // Entries dpkg-deb made in the shared temporary directory while the helper ran.
  std::vector<std::string> sharedTemporaries;
};

// A helper that waits on something a package holds is ended after this.
constexpr int kHelperPatienceMs = 60'000;

// A directory that cannot be listed gives an empty set through the error code instead of an
// exception. runHelper compares two of these snapshots.
std::set<std::string> dpkgTemporaries() {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator("/tmp", ec)) {
    if (item.path().filename().string().starts_with("dpkg")) names.insert(item.path().filename());
  }
  return names;
}

// Runs the helper as pkexec would for nobody, with a variable of the caller's own in its
// environment. `onLine` sees each line of its standard output as it comes.
HelperRun runHelper(const std::vector<std::string>& args,
                    const std::function<void(const std::string&)>& onLine = {}) {
  HelperRun result;
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec keeps the original pipe ends out of the helper. The copies that dup2 makes on
  // its standard output and error do not carry the flag, so those are the only write ends it
  // holds.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  // posix_spawn takes writable char pointers, so the strings need an owner that outlives the call.
  // The pointers are taken only once the vector is complete, because a later insertion could move
  // the strings.
  std::vector<std::string> owned = {kHelper.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The helper gets exactly these three entries: the caller's uid as pkexec gives it, a marker
  // that must not reach apt-get, and a PATH in which no program can be found.
  std::array<std::string, 3> env = {"PKEXEC_UID=65534", "TOLLIVAN_FROM_CALLER=1", "PATH=/nowhere"};
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Taken before the helper starts, so that dpkg entries already in /tmp from other work are not
  // counted against it.
  const std::set<std::string> before = dpkgTemporaries();
  pid_t pid = -1;
  // Zero means started; any other value is an error number and leaves the code at -1. The parent's
  // write ends are closed in either case, since the reads below would never see the end of a
  // stream while the parent still held one open.
  const int spawned =
      ::posix_spawn(&pid, kHelper.c_str(), &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (spawned == 0) {
    // poll skips entries with a negative descriptor, so setting fd to -1 marks a stream as
    // finished. The real descriptors stay in outPipe and errPipe and are closed at the end.
    std::array<pollfd, 2> fds = {pollfd{outPipe[0], POLLIN, 0}, pollfd{errPipe[0], POLLIN, 0}};
    // Offset in result.out of the first byte not yet handed to onLine. With "installed
    // v1.0.2\nhea" the newline is at 16, so the first line is passed on and seen becomes 17, while
    // "hea" waits for its own newline.
    std::size_t seen = 0;
    // One limit for the whole run: each poll gets only the time that is left, so a helper that
    // keeps printing cannot extend it. The steady clock keeps changes of the system time out of
    // it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kHelperPatienceMs);
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // After the kill the loop ends without waiting for the streams to close, and waitpid below
      // still collects the helper, so the test fails instead of hanging.
      if (left.count() <= 0) {
        ADD_FAILURE() << "the helper still ran after " << kHelperPatienceMs << " ms";
        ::kill(pid, SIGKILL);
        break;
      }
      // A poll interrupted by a signal is tried again, and the time left is worked out anew at the
      // top of the loop.
      if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) continue;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        // A closed write end is reported as a hang-up even though only POLLIN was asked for.
        // Testing for any event lets the read below meet the end of the stream.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        // End of stream and a read error both finish this stream; the loop goes on until the other
        // one has finished too.
        if (n <= 0) {
          fds[i].fd = -1;
          continue;
        }
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      }
      // The callback runs here, between two reads, while the helper may still be running. That is
      // what lets a test answer a line such as "installed v1.0.2" in time. A last line without a
      // newline stays in result.out but is not passed on.
      for (std::size_t end; (end = result.out.find('\n', seen)) != std::string::npos;
           seen = end + 1) {
        if (onLine) onLine(result.out.substr(seen, end - seen));
      }
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid)
      result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  // Only names that were absent before the start are kept, which leaves what appeared in /tmp
  // during the run and is still there after it.
  for (const std::string& name : dpkgTemporaries())
    if (!before.contains(name)) result.sharedTemporaries.push_back(name);
  return result;
}

// What the program hands the helper.
struct Offer {
  // install() passes these fields to the helper as its arguments, in the order they stand here.
  // The defaults fit a good offer, so a test changes only what it is about.
  std::string verb = "install";
  fs::path package;
  std::string name = "tollivan";
  std::string version;
  // Base64 of the 64 raw signature bytes, as sign() returns it.
  std::string signature;
  fs::path stateDir;
};

// Sets up an empty fake system, a caller's directory and the means to build and sign packages.
// Since kFake is one fixed directory that each SetUp deletes, two of these tests cannot run at the
// same time. The members are public because the refusal cases reach them from lambdas outside the
// class.
class InstallHelperTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so nothing below is attempted
    // without the right to change owners.
    if (::geteuid() != 0) GTEST_SKIP() << "the helper acts for another user only as root";
    std::error_code ec;
    // Removes the installed version, the logs and the kept packages of the test before, so each
    // test begins with nothing installed.
    fs::remove_all(kFake, ec);
    fs::create_directories(kFake / "etc");
    // Matches the PKEXEC_UID that runHelper sets; with any other uid here the helper refuses the
    // offer.
    recordOwner("65534");
    // The caller reaches its own files through this directory, as a user's home would let it.
    fs::permissions(work_.path(), fs::perms(0711));
    // Has to belong to the caller, or the helper refuses it, as the StateDirOfAnotherUser case
    // shows.
    stateDir_ = work_.path() / "state";
    fs::create_directories(stateDir_);
    ASSERT_EQ(::chown(stateDir_.c_str(), kNobody, kNobody), 0);
  }

  // A real package whose program says which version it is, owned by nobody.
  fs::path build(const std::string& version, const std::string& name = "tollivan",
                 const std::string& program = "") {
    // Name and version alone decide the paths, so building the same pair again replaces the
    // earlier tree and package. The SignatureOfOtherBytes case relies on this to put other bytes
    // under a signature made before.
    const fs::path tree = work_.path() / ("tree-" + name + "-" + version);
    fs::remove_all(tree);
    fs::create_directories(tree / "DEBIAN");
    fs::create_directories(tree / "usr/bin");
    writeFile(tree / "DEBIAN/control",
              "Package: " + name + "\nVersion: " + version +
                  "\nArchitecture: all\nMaintainer: Tollivan Team <support@tollivan.app>\n"
                  "Description: the dashboard, as the install helper's tests ship it\n");
    // The printed version differs from package to package, so installedProgram() shows which one
    // was really unpacked and not only which version was recorded.
    writeFile(tree / "usr/bin/tollivan",
              program.empty() ? "#!/bin/sh\necho tollivan " + version + "\n" : program);
    fs::permissions(tree / "usr/bin/tollivan", fs::perms(0755));
    const fs::path deb = work_.path() / (name + "_" + version + "_all.deb");
    fs::remove(deb);
    // The entries are recorded as root's whatever the owner of the tree is.
    run("dpkg-deb", {"--root-owner-group", "--build", tree.string(), deb.string()});
    EXPECT_EQ(::chown(deb.c_str(), kNobody, kNobody), 0);
    return deb;
  }

  // The publisher's signature, made with openssl apart from the code under test.
  std::string sign(const fs::path& deb, const std::string& name, const std::string& version,
                   const std::string& key = "test-key.pem") {
    // The digest is taken from the file as it is now, so a package must be complete before it is
    // signed, and rebuilding it makes the signature stale.
    auto sha = update::computeSHA256(deb.string());
    EXPECT_TRUE(sha);
    const fs::path text = work_.path() / "signed.txt";
    const fs::path signature = work_.path() / "signature.bin";
    // The signed text is five parts in effect one statement: a format line, the name, the version
    // and the SHA-256, each ended by a newline. Changing the name, the version or one byte of the
    // package gives another text, and the signature no longer holds.
    writeFile(text,
              "tollivan-update-v1\n" + name + "\n" + version + "\n" + sha.value_or("") + "\n");
    // With -rawin openssl takes the text itself as the message and not as a digest made
    // beforehand. Both work files are overwritten by each call.
    run("openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", (kKeys / key).string(), "-in",
                    text.string(), "-out", signature.string()});
    return encodeBase64(readFile(signature));
  }

  // Every part of this offer agrees with the others, so a refusal case that changes one thing is
  // refused for that thing.
  Offer offer(const std::string& version) {
    const fs::path deb = build(version);
    return {.package = deb,
            .version = version,
            .signature = sign(deb, "tollivan", version),
            .stateDir = stateDir_};
  }

  // A package made to harm a root that unpacks it, owned by nobody.
  fs::path hostile(const std::vector<std::string>& how) {
    // The first word picks the kind of package and names the file; the rest follow the output path
    // as arguments to the script. {"control-link", secret} runs it with control-link, the .deb
    // path and then the secret's path.
    const fs::path deb = work_.path() / ("hostile-" + how.front() + ".deb");
    std::vector<std::string> args = {
        (fs::path(test_locations::fixturesDir) / "hostile_deb.py").string(), how.front(),
        deb.string()};
    args.insert(args.end(), how.begin() + 1, how.end());
    run("python3", args);
    EXPECT_EQ(::chown(deb.c_str(), kNobody, kNobody), 0);
    return deb;
  }

  // The mode is set outright so that the umask has no say in it: the helper refuses a record that
  // others may change, as the OwnerRecordOthersMayChange case shows.
  static void recordOwner(const std::string& text) {
    writeFile(kFake / "etc/owner", text + "\n");
    fs::permissions(kFake / "etc/owner", fs::perms(0644));
  }

  // The tests expect these exit codes: 0 for installed and healthy, 1 for a failed apt-get, 2 for
  // a refusal, 3 for a rollback, and 4 when there is no package to roll back to.
  HelperRun install(const Offer& o, const std::function<void(const std::string&)>& onLine = {}) {
    return runHelper(
        {o.verb, o.package.string(), o.name, o.version, o.signature, o.stateDir.string()}, onLine);
  }

  // Writes the health mark, as the new version would, once the helper says it installed it:
  // the line must reach the caller while the helper is still waiting.
  HelperRun installAndReportHealthy(const Offer& o) {
    // Only the prefix is cut off, so "installed v1.0.2" leaves the mark "v1.0.2", with its v.
    // Other lines, such as "healthy", write nothing.
    return install(o, [this](const std::string& line) {
      if (line.starts_with("installed "))
        markHealthy(line.substr(std::string("installed ").size()));
    });
  }

  // Given to nobody because the new version would write it as the user, not as root.
  void markHealthy(const std::string& text) {
    writeFile(stateDir_ / "update-healthy", text + "\n", kNobody);
  }

  // One line for each apt-get call, holding its arguments. No log file means no call and gives an
  // empty list.
  static std::vector<std::string> aptLog() { return lines(readFile(kFake / "apt-get.log")); }
  static std::string installedVersion() { return readFile(kFake / "installed-version"); }
  static std::string installedProgram() { return readFile(kFake / "root/usr/bin/tollivan"); }
  // Copies of the package that are still in root's directory. A directory that does not exist
  // counts as holding none, which is the usual state after a refusal.
  static std::vector<std::string> incomingCopies() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(kVarLib, ec)) {
      if (item.path().filename().string().starts_with("incoming-"))
        names.push_back(item.path().filename());
    }
    return names;
  }

  // Not under the test run's own temporary directory: nobody must be able to reach it.
  TempDir work_{"/tmp"};
  fs::path stateDir_;
};

// apt-get must be given root's own copy under a random six-character name, not the caller's path,
// whose content the caller could change after the check.
const std::regex kInstallCopyLine("install -y " + kVarLib.string() +
                                  "/incoming-[A-Za-z0-9]{6}\\.deb");

// What a file only root may read holds; a refusal must never show it.
constexpr const char* kSecretMarker = "root-only-marker-7d1f";

// A path of the caller's that leads, through a directory symbolic link it owns, into a
// directory only root may enter, where a package of the caller's lies.
fs::path throughRootOnlyDirectory(const fs::path& work, const fs::path& package) {
  // The copy inside belongs to nobody, so a look at the file's owner alone would accept it. Only
  // following the path with the caller's rights meets the 0700 directory and fails.
  const fs::path hidden = work / "root-only";
  fs::create_directories(hidden);
  fs::permissions(hidden, fs::perms(0700));
  fs::copy_file(package, hidden / "tollivan.deb");
  EXPECT_EQ(::chown((hidden / "tollivan.deb").c_str(), kNobody, kNobody), 0);
  const fs::path link = work / "callers-link";
  fs::create_directory_symlink(hidden, link);
  // lchown changes the link itself; chown would follow it and give the hidden directory to nobody,
  // which would open the very door this case needs shut.
  EXPECT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
  return link / "tollivan.deb";
}

// The name becomes part of the test's name, so it may hold only letters and digits and must be
// unique in the suite.
struct RefusalCase {
  const char* name;
  const char* reason;  // words of the refusal line that say why
  // Runs after a good offer is built and before the helper starts. It may change the offer, the
  // files it points to, or the fake system.
  std::function<void(InstallHelperTest&, Offer&)> arrange;
};

class InstallHelperRefusalTest : public InstallHelperTest,
                                 public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(InstallHelperRefusalTest, RefusesAndInstallsNothing) {
  // The starting offer would be accepted, so the refusal can only come from what arrange changes.
  Offer o = offer("1.0.2");
  GetParam().arrange(*this, o);
  const HelperRun r = install(o);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.out, "");
  // Exactly one line is allowed, so output of dpkg-deb or tar on the error stream would fail the
  // test as well.
  const auto errLines = lines(r.err);
  ASSERT_EQ(errLines.size(), 1u) << r.err;
  EXPECT_TRUE(errLines[0].starts_with("install-update: refused: ")) << errLines[0];
  EXPECT_NE(errLines[0].find(GetParam().reason), std::string::npos) << errLines[0];
  EXPECT_EQ(r.err.find(kSecretMarker), std::string::npos) << r.err;
  EXPECT_EQ(r.sharedTemporaries, std::vector<std::string>());
  // A missing log shows that apt-get was not called at all, which says more than an unchanged
  // installed version would.
  EXPECT_FALSE(fs::exists(kFake / "apt-get.log"));
  EXPECT_FALSE(fs::exists(kFake / "root"));
  EXPECT_EQ(incomingCopies(), std::vector<std::string>());
}

// Makes a version count as installed without running apt-get, so no package is kept for it.
void installedAlready(const std::string& version) {
  writeFile(kFake / "installed-version", version + "\n");
}

// One wording serves a wrong owner, no read permission, a symbolic link, a device and a missing
// file alike, so the refusal does not tell the caller which it was. The cases keep a pointer into
// this string, so it must outlive them.
const std::string kCannotOpen = "is not a file of user 65534 that it can open";

INSTANTIATE_TEST_SUITE_P(
    Offers, InstallHelperRefusalTest,
    ::testing::Values(
        RefusalCase{"Unsigned", "not base64 of 64 bytes",
                    [](InstallHelperTest&, Offer& o) { o.signature = ""; }},
        RefusalCase{"GarbageSignature", "not base64 of 64 bytes",
                    [](InstallHelperTest&, Offer& o) { o.signature = "not a signature"; }},
        RefusalCase{"ForgedSignature", "signature does not hold",
                    [](InstallHelperTest&, Offer& o) {
                      // The right length gets this past the format check, so it is the
                      // verification itself that has to refuse it.
                      o.signature = encodeBase64(std::string(64, '\x5a'));
                    }},
        RefusalCase{"SignedWithAnotherKey", "signature does not hold",
                    [](InstallHelperTest& t, Offer& o) {
                      o.signature = t.sign(o.package, "tollivan", "1.0.2", "other-key.pem");
                    }},
        RefusalCase{"SignatureOfOtherBytes", "signature does not hold",
                    [](InstallHelperTest& t, Offer& o) {
                      // Rebuilt at the same path with another program, while the offer still
                      // carries the signature of the first build.
                      o.package = t.build("1.0.2", "tollivan", "#!/bin/sh\necho changed\n");
                    }},
        // Unsigned packages that would hurt dpkg-deb or tar run as root never reach them.
        RefusalCase{"UnsignedWithSetuidProgramAndFifoControl", "signature does not hold",
                    [](InstallHelperTest& t, Offer& o) {
                      o.package = t.hostile({"fifo-setuid"});
                      o.signature = encodeBase64(std::string(64, '\x5a'));
                    }},
        RefusalCase{"UnsignedWithControlLinkedToARootOnlyFile", "signature does not hold",
                    [](InstallHelperTest& t, Offer& o) {
                      // The package's control file leads here. If root unpacked it before checking
                      // the signature, the marker could turn up in an error message, which the
                      // test body looks for.
                      const fs::path secret = kFake / "root-only-secret";
                      writeFile(secret, std::string(kSecretMarker) + " and more\n");
                      fs::permissions(secret, fs::perms(0600));
                      o.package = t.hostile({"control-link", secret.string()});
                      o.signature = encodeBase64(std::string(64, '\x5a'));
                    }},
        RefusalCase{"PackageOfAnotherName", "is tollivan-extra, not tollivan",
                    [](InstallHelperTest& t, Offer& o) {
                      // The package, the offered name and the signature all agree on
                      // tollivan-extra, so only the rule that the name must be tollivan can refuse
                      // it.
                      o.package = t.build("1.0.2", "tollivan-extra");
                      o.name = "tollivan-extra";
                      o.signature = t.sign(o.package, "tollivan-extra", "1.0.2");
                    }},
        RefusalCase{"SignedForAnotherName", "signature does not hold",
                    [](InstallHelperTest& t, Offer& o) {
                      // The offer still says tollivan, so the text the helper checks differs from
                      // the signed one in its name line.
                      o.package = t.build("1.0.2", "tollivan-extra");
                      o.signature = t.sign(o.package, "tollivan-extra", "1.0.2");
                    }},
        RefusalCase{"SignedForAnOlderVersion", "signature does not hold",
                    [](InstallHelperTest& t, Offer& o) {
                      // Package and signature agree on 1.0.1, but the offer still claims 1.0.2, so
                      // an older signed package cannot pass as a newer one.
                      o.package = t.build("1.0.1");
                      o.signature = t.sign(o.package, "tollivan", "1.0.1");
                    }},
        RefusalCase{"ControlFieldsOtherThanSigned", "control fields do not name the signed",
                    [](InstallHelperTest& t, Offer& o) {
                      // The signature covers these bytes under the claimed 1.0.2 and therefore
                      // holds. Only the package's own control fields, which say 1.0.1, give it
                      // away.
                      o.package = t.build("1.0.1");
                      o.signature = t.sign(o.package, "tollivan", "1.0.2");
                    }},
        RefusalCase{"VersionThatIsAnOption", "not a Debian version",
                    [](InstallHelperTest&, Offer& o) { o.version = "--force-all"; }},
        RefusalCase{"OlderVersion", "not newer than the installed 1.0.3",
                    [](InstallHelperTest&, Offer&) { installedAlready("1.0.3"); }},
        RefusalCase{"SameVersion", "not newer than the installed 1.0.2",
                    [](InstallHelperTest&, Offer&) { installedAlready("1.0.2"); }},
        RefusalCase{
            "PackageTheCallerDoesNotOwn", kCannotOpen.c_str(),
            [](InstallHelperTest&, Offer& o) { ASSERT_EQ(::chown(o.package.c_str(), 0, 0), 0); }},
        RefusalCase{
            "PackageTheCallerCannotRead", kCannotOpen.c_str(),
            [](InstallHelperTest&, Offer& o) { fs::permissions(o.package, fs::perms::none); }},
        RefusalCase{"PackageThroughADirectoryOnlyRootMayEnter", kCannotOpen.c_str(),
                    [](InstallHelperTest& t, Offer& o) {
                      o.package = throughRootOnlyDirectory(t.work_.path(), o.package);
                    }},
        RefusalCase{"SymlinkToAGoodPackage", kCannotOpen.c_str(),
                    [](InstallHelperTest&, Offer& o) {
                      // Both the link and its target belong to the caller and the target is a good
                      // package, so it is the link itself that is refused.
                      const fs::path link = o.package.parent_path() / "link.deb";
                      fs::create_symlink(o.package, link);
                      ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
                      o.package = link;
                    }},
        RefusalCase{"ADevice", kCannotOpen.c_str(),
                    [](InstallHelperTest&, Offer& o) { o.package = "/dev/null"; }},
        RefusalCase{"NoSuchFile", kCannotOpen.c_str(),
                    [](InstallHelperTest&, Offer& o) { o.package += ".missing"; }},
        RefusalCase{"RelativePackagePath", "is not absolute",
                    [](InstallHelperTest&, Offer& o) { o.package = o.package.filename(); }},
        RefusalCase{
            "StateDirOfAnotherUser", "state directory",
            [](InstallHelperTest&, Offer& o) { ASSERT_EQ(::chown(o.stateDir.c_str(), 0, 0), 0); }},
        RefusalCase{"RootStateDirOpenToOthers", "not root's own directory",
                    [](InstallHelperTest&, Offer&) {
                      // Owned by root, as it should be, but open for others to read and enter,
                      // where the helper's own directory has mode 0700.
                      fs::create_directories(kVarLib);
                      fs::permissions(kVarLib, fs::perms(0755));
                    }},
        // Only the PC's owner may update it: another user is refused before anything of
        // its is opened.
        RefusalCase{"CallerIsNotTheOwner", "user 65534 is not the owner of this PC",
                    [](InstallHelperTest&, Offer&) { InstallHelperTest::recordOwner("1000"); }},
        RefusalCase{"NoOwnerRecorded", "no owner of this PC is recorded",
                    [](InstallHelperTest&, Offer&) { fs::remove(kFake / "etc/owner"); }},
        RefusalCase{"OwnerRecordOthersMayChange", "is not root's to change alone",
                    [](InstallHelperTest&, Offer&) {
                      fs::permissions(kFake / "etc/owner", fs::perms(0666));
                    }},
        RefusalCase{"AnotherVerb", "usage: install-update install",
                    [](InstallHelperTest&, Offer& o) { o.verb = "remove"; }}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(InstallHelperTest, InstallsANewerSignedPackageAndHearsItIsHealthy) {
  const Offer o = offer("1.0.2");
  const HelperRun r = installAndReportHealthy(o);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "installed v1.0.2\nhealthy\n");
  const auto log = aptLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(std::regex_match(log[0], kInstallCopyLine)) << log[0];
  EXPECT_EQ(installedVersion(), "1.0.2\n");
  EXPECT_EQ(installedProgram(), "#!/bin/sh\necho tollivan 1.0.2\n");
  EXPECT_EQ(readFile(kVarLib / "installed.deb"), readFile(o.package));
  EXPECT_EQ(incomingCopies(), std::vector<std::string>());
  EXPECT_EQ(r.sharedTemporaries, std::vector<std::string>());
  // Counts every entry, so a leftover of any name is caught, not just an incoming- copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(kVarLib), fs::directory_iterator()), 1)
      << "only installed.deb is left in root's directory";
  struct stat st {};
  ASSERT_EQ(::lstat(kVarLib.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // Nothing of the caller's environment reaches apt-get (the shell adds PWD itself).
  auto env = lines(readFile(kFake / "apt-get.env"));
  std::erase_if(env, [](const std::string& entry) { return entry.starts_with("PWD="); });
  // The order of environment entries carries no meaning, so both sides are compared sorted.
  std::ranges::sort(env);
  EXPECT_EQ(env, (std::vector<std::string>{"DEBIAN_FRONTEND=noninteractive",
                                           "PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
}

// The version that does not report itself healthy is rolled back to the one this helper
// installed before, whether no mark is written or the old version's mark is still there.
class InstallHelperRollbackTest : public InstallHelperTest,
                                  public ::testing::WithParamInterface<bool> {};

TEST_P(InstallHelperRollbackTest, RollsBackWhenTheNewVersionIsNotHealthy) {
  const Offer first = offer("1.0.1");
  // This run leaves two things for the next one: installed.deb to roll back to, and a health mark
  // that says v1.0.1.
  ASSERT_EQ(installAndReportHealthy(first).code, 0);
  const bool keepOldMark = GetParam();
  // With the mark left in place, a helper that only looked for the file, and not for the version
  // it names, would take 1.0.2 for healthy.
  if (!keepOldMark) fs::remove(stateDir_ / "update-healthy");
  // Drops the first install's entry, so the log below holds the calls of the second run alone.
  fs::remove(kFake / "apt-get.log");

  // No callback is given, so nobody reports 1.0.2 healthy and the helper has to give up waiting by
  // itself.
  const HelperRun r = install(offer("1.0.2"));
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_EQ(r.out, "installed v1.0.2\nrolled-back v1.0.2\n");
  const auto log = aptLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(std::regex_match(log[0], kInstallCopyLine)) << log[0];
  // Going from 1.0.2 back to 1.0.1 is a downgrade, which apt-get refuses under -y without this
  // option.
  EXPECT_EQ(log[1], "install -y --allow-downgrades " + (kVarLib / "previous.deb").string());
  EXPECT_EQ(installedVersion(), "1.0.1\n");
  EXPECT_EQ(installedProgram(), "#!/bin/sh\necho tollivan 1.0.1\n");
  // The kept packages are back as they were before the update: the first one is installed.deb
  // again and no previous.deb remains for a later run to mistake for its own.
  EXPECT_EQ(readFile(kVarLib / "installed.deb"), readFile(first.package));
  EXPECT_FALSE(fs::exists(kVarLib / "previous.deb"));
}

INSTANTIATE_TEST_SUITE_P(Marks, InstallHelperRollbackTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OldVersionsMarkLeft" : "NoMark";
                         });

TEST_F(InstallHelperTest, SaysSoWhenNothingIsKeptToRollBackTo) {
  // The fake system starts empty and no earlier install kept a package, so the unreported version
  // stays installed and the helper ends with 4.
  const HelperRun r = install(offer("1.0.2"));
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.out, "installed v1.0.2\n");
  EXPECT_EQ(r.err, "install-update: no previous package kept; nothing to roll back to\n");
  EXPECT_EQ(installedVersion(), "1.0.2\n");
}

TEST_F(InstallHelperTest, AFailedInstallKeepsThePackageToRollBackTo) {
  const Offer first = offer("1.0.1");
  ASSERT_EQ(installAndReportHealthy(first).code, 0);
  // Written after the first install, so only the second apt-get call ends with this code.
  writeFile(kFake / "apt-get.exit", "100\n");

  const HelperRun r = install(offer("1.0.2"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  // Only the last line is compared, since apt-get's own messages may come before it.
  EXPECT_EQ(lines(r.err).back(), "install-update: apt-get failed (exit 100)");
  EXPECT_EQ(readFile(kVarLib / "installed.deb"), readFile(first.package));
  EXPECT_FALSE(fs::exists(kVarLib / "previous.deb"));
  EXPECT_EQ(incomingCopies(), std::vector<std::string>());
}

TEST(InstallHelperPolicyTest, LetsOnlyTheActiveLocalUserRunTheHelper) {
  std::vector<std::string> check = {"--noout", "--nonet"};
  const fs::path dtd = "/usr/share/polkit-1/policyconfig-1.dtd";
  // Where the DTD is not installed, xmllint checks only that the policy is well-formed XML.
  if (fs::exists(dtd)) check.insert(check.end(), {"--dtdvalid", dtd.string()});
  check.push_back(kPolicy.string());
  EXPECT_EQ(run("xmllint", check), "");

  const std::string action = "/policyconfig/action[@id='org.tollivan.install-update']";
  // Each path is looked up below the action. The exec.path entry must equal the path the program
  // itself uses for the helper, since pkexec chooses the action by that path.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"defaults/allow_any", "no"},
      {"defaults/allow_inactive", "no"},
      {"defaults/allow_active", "yes"},
      {"annotate[@key='org.freedesktop.policykit.exec.path']", update::kInstallHelper},
      {"message[@xml:lang='ko']", "서명된 Tollivan 업데이트를 설치합니다"},
      {"message[not(@xml:lang)]", "Install a signed Tollivan update"},
  };
  // string() of a missing node is empty, so a removed element or translation prints a bare newline
  // and fails the comparison instead of passing unseen.
  for (const auto& [path, value] : expected) {
    EXPECT_EQ(run("xmllint",
                  {"--nonet", "--xpath", "string(" + action + "/" + path + ")", kPolicy.string()}),
              value + "\n")
        << path;
  }

  // Only where a polkit daemon answers and the package has installed the action.
  std::string verbose;
  platform::ProcessSpec ask;
  ask.program = "pkaction";
  ask.args = {"--action-id", "org.tollivan.install-update", "--verbose"};
  ask.output = platform::OutputMode::Merged;
  // pkaction is run directly and not through run(), because its failure here means that the action
  // is not available on this machine, not that the test failed.
  if (platform::runAndCollect(ask, verbose)) {
    EXPECT_NE(verbose.find("implicit active:   yes"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("implicit any:      no"), std::string::npos) << verbose;
  }
}

}  // namespace
}  // namespace tollivan
