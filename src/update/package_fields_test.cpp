/*
 * Tests both ends of a release: reading a package's name and version, and producing the signed
 * manifest entry for it. Most tests build a real Debian package in a temporary directory and pass
 * it to the code by descriptor or path, so dpkg-deb, dpkg and sha256sum must be installed. The
 * manifest tests then parse the JSON and verify its signature with the fixture public keys, as a
 * reader of the manifest would.
 */
#include "update/package_fields.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "pe_image.h"
#include "platform/process.h"
#include "test_locations.h"
#include "test_support.h"
#include "update/publish.h"
#include "update/signature.h"
#include "update/transfer.h"

namespace tollivan::update {
namespace {

namespace fs = std::filesystem;
using testing_support::command;

const fs::path kKeys = fs::path(test_locations::fixturesDir) / "update-keys";

// A package as a publisher builds it: a control file and one payload file, through dpkg-deb.
fs::path buildPackage(const fs::path& dir, const std::string& name, const std::string& version) {
  // The tree is named after the package, so packages with different names can share one directory.
  const fs::path root = dir / (name + "-root");
  fs::create_directories(root / "DEBIAN");
  fs::create_directories(root / "usr/share" / name);
  std::ofstream(root / "DEBIAN/control") << "Package: " << name << "\nVersion: " << version
                                         << "\nArchitecture: all\nMaintainer: Ops <ops@example.org>"
                                            "\nDescription: test package\n";
  std::ofstream(root / "usr/share" / name / "payload") << std::string(4096, 'p');
  const fs::path deb = dir / (name + ".deb");
  // With --root-owner-group the packaged files belong to root whoever runs the test, so building
  // needs no special rights.
  const platform::ProcessSpec build =
      command("dpkg-deb", {"--root-owner-group", "--build", root.string(), deb.string()});
  std::string output;
  // Throws instead of asserting, because gtest's ASSERT macros work only in functions that return
  // void.
  if (!platform::runAndCollect(build, output)) throw std::runtime_error("dpkg-deb: " + output);
  return deb;
}

PublicKey fixtureKey(const char* name) {
  std::ifstream in(kKeys / name);
  auto key = parsePublicKey(std::string{std::istreambuf_iterator<char>(in), {}});
  if (!key) throw std::runtime_error(key.error().text());
  return *key;
}

// Closes its descriptor at the end of the scope, also when an ASSERT leaves the test early. A
// negative value is held but not closed, so the result of a failed open can be passed in
// unchecked.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

TEST(PackageFields, ReadsNameAndVersionLeavingTheOffsetAlone) {
  testing_support::TempDir dir;
  const fs::path deb = buildPackage(dir.path(), "tollivan", "1.0.15");
  Fd fd(::open(deb.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0);
  // An offset other than zero shows both kinds of disturbance: a reader that rewinds the
  // descriptor and one that moves it forward.
  ASSERT_EQ(::lseek(fd.get(), 17, SEEK_SET), 17);
  auto fields = readPackageFields(fd.get());
  ASSERT_TRUE(fields) << fields.error().text();
  EXPECT_EQ(fields->name, "tollivan");
  EXPECT_EQ(fields->version, "1.0.15");
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 17);
}

// The descriptor stays the package even once its name is gone or taken by another file.
TEST(PackageFields, FollowsTheDescriptorNotTheName) {
  testing_support::TempDir dir;
  const fs::path deb = buildPackage(dir.path(), "tollivan", "1.0.15");
  Fd fd(::open(deb.c_str(), O_RDONLY | O_CLOEXEC));
  // The name must be removed before it is written again. Opening the existing file for writing
  // would truncate the very file the descriptor refers to, whereas removal leaves that file alive
  // and the next line creates a new one.
  fs::remove(deb);
  std::ofstream(deb) << "something else";
  auto fields = readPackageFields(fd.get());
  ASSERT_TRUE(fields) << fields.error().text();
  EXPECT_EQ(fields->version, "1.0.15");
}

TEST(PackageFields, RefusesWhatIsNoPackageFile) {
  testing_support::TempDir dir;
  // The first line is the signature of an ar archive, the container of a .deb, but no valid member
  // follows, so the refusal has to come from dpkg-deb.
  std::ofstream(dir.path() / "notes.deb") << "!<arch>\nthis is no package\n";
  Fd text(::open((dir.path() / "notes.deb").c_str(), O_RDONLY | O_CLOEXEC));
  Fd empty(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // The write end stays open during the checks, so code that tried to read the pipe would wait
  // instead of seeing its end.
  Fd pipeRead(ends[0]), pipeWrite(ends[1]);
  // Only the text file gets as far as dpkg-deb. The device and the pipe are not regular files, and
  // -1 is refused before that check.
  for (int fd : {text.get(), empty.get(), pipeRead.get(), -1}) {
    auto fields = readPackageFields(fd);
    EXPECT_FALSE(fields) << fd;
  }
  auto fields = readPackageFields(text.get());
  ASSERT_FALSE(fields);
  EXPECT_NE(fields.error().text().find("not a Debian package"), std::string::npos)
      << fields.error().text();
}

TEST(DebianVersion, ComparesTheWayDpkgDoes) {
  const struct {
    const char* candidate;
    const char* installed;
    bool newer;
  } cases[] = {
      {"1.0.15", "1.0.14", true},   {"1.0.14", "1.0.15", false}, {"1.0.10", "1.0.9", true},
      {"1.0.9", "1.0.10", false},   {"1.0.14", "1.0.14", false}, {"1.0.14", "", true},
      {"1.0.14-1", "1.0.14", true}, {"1:1.0", "2.0", true},      {"1.0~rc1", "1.0", false},
      {"-1", "0", false},
  };
  // Numbers compare as numbers (10 over 9), an epoch outweighs the rest (1:1.0 over 2.0), and a
  // tilde sorts before the end of the version (1.0~rc1 under 1.0). An empty installed version
  // gives true without running dpkg. The candidate -1 looks like an option to dpkg, whose failure
  // counts as not newer.
  for (const auto& c : cases) {
    EXPECT_EQ(debianVersionIsNewer(c.candidate, c.installed), c.newer)
        << c.candidate << " over " << c.installed;
  }
}

TEST(ManifestEntry, DescribesAndSignsThePackage) {
  testing_support::TempDir dir;
  const fs::path deb = buildPackage(dir.path(), "tollivan", "1.0.15");
  auto text = manifestEntry((kKeys / "test-key.pem").string(), deb.string());
  ASSERT_TRUE(text) << text.error().text();
  const auto entry = nlohmann::json::parse(*text);
  EXPECT_EQ(entry.size(), 4u);
  EXPECT_EQ(entry.at("name"), "tollivan");
  EXPECT_EQ(entry.at("version"), "v1.0.15");

  // The digest is compared with one from a separate tool; sha256sum prints 64 hex digits and then
  // the file name.
  std::string sha256sum;
  ASSERT_TRUE(platform::runAndCollect(command("sha256sum", {deb.string()}), sha256sum));
  const std::string digest = entry.at("sha256");
  EXPECT_EQ(digest, sha256sum.substr(0, 64));

  // The signed text takes the version as the package gives it, 1.0.15, while the entry shows
  // v1.0.15. A verifier has to drop the v first.
  const std::string signed_ = signedUpdateText("tollivan", "1.0.15", digest);
  const std::string signature = entry.at("signature");
  EXPECT_TRUE(verifySignature(signed_, signature, {fixtureKey("test-key.pub")}));
  // A second key must fail, or the check above would prove nothing about who signed.
  EXPECT_FALSE(verifySignature(signed_, signature, {fixtureKey("other-key.pub")}));
}

// An installer carries no fields: its version is the one in its file name, which must be the
// installer's own, and its bytes must pass the Windows program's checks.
TEST(ManifestEntry, SignsAWindowsInstallerByTheVersionInItsName) {
  testing_support::TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    const char* version;
  } cases[] = {
      {"tollivan-setup-1.0.15.exe", ::testing_support::signedPeImage(), "1.0.15"},
      {"tollivan-setup-1.0.15.exe", ::testing_support::signedPeImage() + "x", nullptr},
      {"setup-1.0.15.exe", ::testing_support::signedPeImage(), nullptr},
      {"tollivan-setup-1 0.exe", ::testing_support::signedPeImage(), nullptr},
      {"tollivan-setup-.exe", ::testing_support::signedPeImage(), nullptr},
  };
  // A null version marks a case that must be refused. In tollivan-setup-.exe the prefix (15
  // characters) and suffix (4) fill the whole name of 19, which leaves no version.
  for (const auto& c : cases) {
    const fs::path file = dir.path() / c.name;
    std::ofstream(file, std::ios::binary) << c.bytes;
    auto text = manifestEntry((kKeys / "test-key.pem").string(), file.string());
    fs::remove(file);
    ASSERT_EQ(text.has_value(), c.version != nullptr) << c.name;
    // Refused cases stop here, since their null version must not reach the string operations
    // below.
    if (!text) continue;
    const auto entry = nlohmann::json::parse(*text);
    EXPECT_EQ(entry.at("name"), "tollivan");
    EXPECT_EQ(entry.at("version"), std::string("v") + c.version);
    const std::string digest = entry.at("sha256");
    const std::string signature = entry.at("signature");
    EXPECT_TRUE(verifySignature(signedUpdateText("tollivan", c.version, digest), signature,
                                {fixtureKey("test-key.pub")}));
  }
}

TEST(ManifestEntry, FailsWithoutAPackageOrAKey) {
  testing_support::TempDir dir;
  const fs::path deb = buildPackage(dir.path(), "tollivan", "1.0.15");
  std::ofstream(dir.path() / "notes.txt") << "no package";
  const std::string key = (kKeys / "test-key.pem").string();
  // Without the .exe ending the file is read as a Debian package, and dpkg-deb rejects it.
  EXPECT_FALSE(manifestEntry(key, (dir.path() / "notes.txt").string()));
  EXPECT_FALSE(manifestEntry(key, (dir.path() / "absent.deb").string()));
  // The package is good here, so the failure comes from signing: a public key file cannot serve as
  // the private key.
  EXPECT_FALSE(manifestEntry((kKeys / "test-key.pub").string(), deb.string()));
}

}  // namespace
}  // namespace tollivan::update
