/*
 * Tests signing, verification, key parsing and the key directory with fixture keys, the OpenSSL
 * library and the openssl command. The fixture keys are loaded while the program starts, and most
 * signature tests share one signed text. The directory tests build real directories with real
 * owners and modes, so they need root and are skipped otherwise.
 */
#include "update/signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "common/base64.h"
#include "platform/private_copy.h"
#include "platform/process.h"
#include "test_locations.h"
#include "test_support.h"
#include "update/release_keys.h"

namespace tollivan::update {
namespace {

namespace fs = std::filesystem;
using testing_support::command;

const fs::path kKeys = fs::path(test_locations::fixturesDir) / "update-keys";
const std::string kTestPrivate = (kKeys / "test-key.pem").string();
// The sample text that the signature tests sign; its last line is a digest followed by a newline,
// which the changed-byte test relies on.
const std::string kText = signedUpdateText(
    "tollivan", "1.0.15", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Throws instead of using a test assertion because it runs while namespace-level constants are set
// up, before any test exists. An unreadable fixture thus ends the whole program at its start.
PublicKey fixtureKey(const char* name) {
  auto key = parsePublicKey(readFile(kKeys / name));
  if (!key) throw std::runtime_error(key.error().text());
  return *key;
}

// These constants depend on kKeys above: within one source file such objects are initialized in
// the order of their definitions.
const PublicKey kTestKey = fixtureKey("test-key.pub");
const PublicKey kOtherKey = fixtureKey("other-key.pub");

// Throws on failure so that a signing problem is not mistaken for a verification result.
std::string signedWithTestKey(const std::string& text) {
  auto signature = signText(kTestPrivate, text);
  if (!signature) throw std::runtime_error(signature.error().text());
  return *signature;
}

TEST(SignedUpdateText, NamesTheFormatAndEndsEachLine) {
  EXPECT_EQ(signedUpdateText("tollivan", "1.0.15", "abc"),
            "tollivan-update-v1\ntollivan\n1.0.15\nabc\n");
}

TEST(Signature, SignedTextVerifiesWithItsKeyAmongOthers) {
  const std::string signature = signedWithTestKey(kText);
  EXPECT_TRUE(verifySignature(kText, signature, {kTestKey}));
  // The key that replaces the current one sits in the second slot.
  EXPECT_TRUE(verifySignature(kText, signature, {kOtherKey, kTestKey}));
}

TEST(Signature, RefusesAnotherKeyAndAnyChangedByte) {
  const std::string signature = signedWithTestKey(kText);
  std::string changedText = kText;
  // The last character is the newline, so this changes the final digit of the digest from 8 to 9.
  // The text stays well formed and differs in one bit.
  changedText[changedText.size() - 2] ^= 0x01;
  std::string changedSignature = *decodeBase64(signature);
  // Flipping a bit in the decoded bytes keeps the length at 64, so the refusal must come from the
  // key check and not from the size check. The error text asserted below confirms that.
  changedSignature[10] ^= 0x40;
  const struct {
    const char* what;
    std::string text;
    std::string signature;
    std::vector<PublicKey> keys;
  } cases[] = {
      {"another key", kText, signature, {kOtherKey}},
      {"one byte of the text", changedText, signature, {kTestKey}},
      {"one byte of the signature", kText, encodeBase64(changedSignature), {kTestKey}},
  };
  for (const auto& c : cases) {
    const Status result = verifySignature(c.text, c.signature, c.keys);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().text(), "no trusted key signed this package") << c.what;
  }
}

TEST(Signature, RefusesWhatIsNoSignatureAndHavingNoKey) {
  const std::string good = signedWithTestKey(kText);
  // Sixty-four bytes make 88 base64 characters; dropping the last four leaves valid base64 of 63
  // bytes. The newline case shows that a signature is taken exactly as given.
  for (const std::string& malformed :
       {std::string("not base64!"), std::string(""), good.substr(0, good.size() - 4),
        encodeBase64(std::string(63, 'x')), encodeBase64(std::string(65, 'x')), good + "\n"}) {
    const Status result = verifySignature(kText, malformed, {kTestKey});
    ASSERT_FALSE(result) << malformed;
    EXPECT_EQ(result.error().text(), "signature is not base64 of 64 bytes") << malformed;
  }
  // The signature is good here, so the missing keys are the only possible reason to refuse it.
  const Status noKey = verifySignature(kText, good, {});
  ASSERT_FALSE(noKey);
  EXPECT_EQ(noKey.error().text(), "no key to check against");
}

// What a publisher's own OpenSSL signs must pass here, and the other way round.
TEST(Signature, AgreesWithTheOpensslTool) {
  testing_support::TempDir dir;
  writeFile(dir.path() / "text", kText);
  // The tool reads and writes raw signature bytes, while this code uses base64, hence the decoding
  // here and the encoding of the tool's result below.
  writeFile(dir.path() / "ours.sig", *decodeBase64(signedWithTestKey(kText)));
  std::string output;
  const std::string textFile = (dir.path() / "text").string();
  const platform::ProcessSpec sign =
      command("openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", kTestPrivate, "-in", textFile,
                          "-out", (dir.path() / "theirs.sig").string()});
  ASSERT_TRUE(platform::runAndCollect(sign, output)) << output;
  EXPECT_TRUE(
      verifySignature(kText, encodeBase64(readFile(dir.path() / "theirs.sig")), {kTestKey}));
  const platform::ProcessSpec verify =
      command("openssl", {"pkeyutl", "-verify", "-rawin", "-pubin", "-inkey",
                          (kKeys / "test-key.pub").string(), "-in", textFile, "-sigfile",
                          (dir.path() / "ours.sig").string()});
  EXPECT_TRUE(platform::runAndCollect(verify, output)) << output;
}

// Makes a valid public key block of a different key type. X25519 keys are also 32 bytes long, so
// only the type recorded in the block sets it apart from an Ed25519 key.
std::string x25519PublicPem() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"), EVP_PKEY_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PUBKEY(bio.get(), key.get());
  char* data = nullptr;
  // BIO_get_mem_data points `data` into memory that the BIO owns, so the bytes are copied into the
  // returned string before the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

TEST(PublicKeyText, ReadsPemAndRawBase64Alike) {
  const std::string raw = encodeBase64(std::string(kTestKey.begin(), kTestKey.end()));
  EXPECT_EQ(parsePublicKey(raw), kTestKey);
  // Blanks and line ends around the text are allowed, as a key read from a file usually ends in a
  // newline.
  EXPECT_EQ(parsePublicKey("  " + raw + "\n"), kTestKey);
  EXPECT_EQ(parsePublicKey(readFile(kKeys / "test-key.pub")), kTestKey);
  EXPECT_NE(kTestKey, kOtherKey);
  EXPECT_EQ(releaseUpdateKeys().size(), 1u);
}

TEST(PublicKeyText, RefusesWhatIsNoEd25519PublicKey) {
  const std::string pem = readFile(kKeys / "test-key.pub");
  // Sizes one byte below and above 32 cover the raw form. The half block, the private key and the
  // X25519 key start like PEM and so go through the PEM reader.
  for (const std::string& text :
       {std::string(""), std::string("garbage"), encodeBase64(std::string(31, 'k')),
        encodeBase64(std::string(33, 'k')), pem.substr(0, pem.size() / 2),
        readFile(kKeys / "test-key.pem"), x25519PublicPem()}) {
    EXPECT_FALSE(parsePublicKey(text)) << text;
  }
}

TEST(SignText, FailsWithoutAnEd25519PrivateKey) {
  testing_support::TempDir dir;
  writeFile(dir.path() / "garbage.pem", "not a key\n");
  // Covers a file that does not exist, one that is no key, and one that holds only the public
  // half.
  for (const fs::path& file :
       {dir.path() / "absent.pem", dir.path() / "garbage.pem", kKeys / "test-key.pub"}) {
    EXPECT_FALSE(signText(file.string(), kText)) << file;
  }
}

// Root-owned directories from / down, made beside the test program (the build tree is
// root's and closed to others, unlike the temporary directory).
class ProtectedDir {
 public:
  ProtectedDir() {
    std::string pattern = (fs::canonical("/proc/self/exe").parent_path() / "keys-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in the string's own buffer, which is
    // why `pattern` holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // mkdtemp creates the directory for its owner alone; this opens reading to others but keeps
    // writing to the owner.
    fs::permissions(path_, fs::perms(0755));
  }
  ~ProtectedDir() {
    std::error_code ec;
    // The error code overload keeps a failed cleanup from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class KeyDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the key directory";
    const fs::path exeDir = fs::canonical("/proc/self/exe").parent_path();
    // The directories made by ProtectedDir lie below this one, so if it is not protected, none of
    // them can pass the check either.
    if (!platform::directoryOwnedByRootAndProtected(exeDir.string())) {
      GTEST_SKIP() << exeDir << " is open to others";
    }
  }

  static void addKey(const fs::path& dir, const char* name, const std::string& text) {
    writeFile(dir / name, text);
    // Sets the mode outright so that the result does not depend on the umask of whoever runs the
    // tests.
    fs::permissions(dir / name, fs::perms(0644));
  }
};

TEST_F(KeyDirectory, ReadsEveryPublicKeyFileInNameOrder) {
  ProtectedDir dir;
  // Files are created out of name order on purpose: the expected list has a-other first. The
  // broken file is skipped without losing the others, and d-test.pem is ignored for its ending
  // although its content is a valid key.
  addKey(dir.path(), "b-test.pub", readFile(kKeys / "test-key.pub"));
  addKey(dir.path(), "a-other.pub", encodeBase64(std::string(kOtherKey.begin(), kOtherKey.end())));
  addKey(dir.path(), "c-broken.pub", "garbage\n");
  addKey(dir.path(), "d-test.pem", readFile(kKeys / "test-key.pub"));
  EXPECT_EQ(keysFromProtectedDirectory(dir.path().string()),
            (std::vector<PublicKey>{kOtherKey, kTestKey}));
  EXPECT_EQ(keysFromProtectedDirectory(dir.path().string() + "/"),
            (std::vector<PublicKey>{kOtherKey, kTestKey}));
}

TEST_F(KeyDirectory, IgnoresWhatSomeoneElseCouldHaveChanged) {
  testing_support::TempDir openParent;  // the temporary directory is everybody's
  // The start of `what` is more than a label: cases beginning with "key file" are expected to
  // leave the directory itself protected, and the last check in the loop reads that from the text.
  const struct {
    const char* what;
    // Spoils a protected directory holding test.pub, and names the directory to read.
    std::function<fs::path(const fs::path& dir)> spoil;
  } cases[] = {
      {"directory writable by others",
       [](const fs::path& dir) {
         fs::permissions(dir, fs::perms(0757));
         return dir;
       }},
      {"directory writable by its group",
       [](const fs::path& dir) {
         fs::permissions(dir, fs::perms(0775));
         return dir;
       }},
      {"directory reached through a link",
       [](const fs::path& dir) {
         // The link leads back to the same protected directory, so only the way it is reached
         // differs.
         fs::create_directory_symlink(".", dir / "link");
         return dir / "link";
       }},
      {"directory under one open to others",
       [&](const fs::path&) {
         const fs::path inside = openParent.path() / "keys";
         fs::create_directory(inside);
         // The inner directory is not opened itself; the mode of its parent is what must make the
         // check fail.
         fs::permissions(openParent.path(), fs::perms(0777));
         addKey(inside, "test.pub", readFile(kKeys / "test-key.pub"));
         return inside;
       }},
      {"directory missing", [](const fs::path& dir) { return dir / "absent"; }},
      {"relative directory", [](const fs::path& dir) { return dir.filename(); }},
      {"key file writable by others",
       [](const fs::path& dir) {
         fs::permissions(dir / "test.pub", fs::perms(0646));
         return dir;
       }},
      {"key file owned by another user",
       [](const fs::path& dir) {
         if (::chown((dir / "test.pub").c_str(), 1, 1) != 0) throw std::runtime_error("chown");
         return dir;
       }},
      {"key file is a link",
       [](const fs::path& dir) {
         fs::rename(dir / "test.pub", dir / "test.key");
         // The target is the unchanged key file in the same directory, so the refusal is due to
         // the link alone.
         fs::create_symlink("test.key", dir / "test.pub");
         return dir;
       }},
  };
  for (const auto& c : cases) {
    ProtectedDir dir;
    addKey(dir.path(), "test.pub", readFile(kKeys / "test-key.pub"));
    // Reading the key before the change proves that an empty result afterwards comes from the
    // change and not from the setup.
    ASSERT_EQ(keysFromProtectedDirectory(dir.path().string()), std::vector<PublicKey>{kTestKey});
    const fs::path spoiled = c.spoil(dir.path());
    EXPECT_TRUE(keysFromProtectedDirectory(spoiled.string()).empty()) << c.what;
    // A spoiled key file leaves the directory itself trusted; a spoiled directory does not.
    EXPECT_EQ(platform::directoryOwnedByRootAndProtected(spoiled.string()),
              std::string_view(c.what).starts_with("key file"))
        << c.what;
  }
}

}  // namespace
}  // namespace tollivan::update
