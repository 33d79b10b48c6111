// The same published vectors for whichever crypto library this build uses (OpenSSL on
// Linux, libgcrypt and crypt32 on Windows): both builds must agree with them, and so with
// each other.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "crypto/aes_gcm.h"
#include "crypto/base64_codec.h"
#include "crypto/ed25519.h"
#include "crypto/random_bytes.h"
#include "crypto/secure_memory.h"
#include "crypto/sha256.h"

namespace tollivan::crypto {
namespace {

// Turns pairs of hex digits into bytes: "af82" becomes the two bytes 0xaf and 0x82. The loop needs
// a full pair, so a single last digit would be dropped, and std::stoi throws on a pair that does
// not start with a hex digit.
std::string bytesOf(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// Expects exactly 64 hex digits: the copy runs to the end of the decoded bytes and has to fill the
// 32-byte array without passing it.
Ed25519PublicKey keyOf(std::string_view hex) {
  const std::string bytes = bytesOf(hex);
  Ed25519PublicKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

TEST(CryptoVectors, Sha256OfFipsMessages) {
  struct Case {
    std::string message;
    std::string_view digest;
  };
  // The last message is 56 bytes long, so with SHA-256's padding (one byte at least, plus an
  // 8-byte length) it no longer fits one 64-byte block and a second one is hashed.
  const Case cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Case& c : cases) EXPECT_EQ(sha256Hex(c.message), c.digest) << c.message;

  // Given piece by piece, the same digest as given whole.
  Sha256 pieces;
  // The 56 bytes are split into 32 and 24, so neither call completes a block and the state has to
  // carry the first piece over to the second.
  pieces.update("abcdbcdecdefdefgefghfghighijhijk");
  pieces.update("ijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(hexDigest(pieces.finish()), cases[2].digest);
}

// RFC 8032, section 7.1, tests 1 to 3.
struct Ed25519Case {
  std::string_view key;
  std::string_view message;
  std::string_view signature;
};
// Everything is in hex: the messages decode to 0, 1 and 2 bytes, and the two halves of each
// signature literal join into one string.
constexpr Ed25519Case kEd25519Cases[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
     "1cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613"
     "d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760"
     "984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

// Each vector is first accepted as published, then refused with one thing changed at a time: a
// longer message, then a flipped signature bit.
TEST(CryptoVectors, Ed25519SignaturesOfRfc8032VerifyAndAlteredOnesDoNot) {
  for (const Ed25519Case& c : kEd25519Cases) {
    const auto key = keyOf(c.key);
    const std::string message = bytesOf(c.message);
    std::string signature = bytesOf(c.signature);
    EXPECT_TRUE(ed25519Verifies(key, message, signature)) << c.key;
    // Appending works for the empty message too, where changing an existing byte would not.
    EXPECT_FALSE(ed25519Verifies(key, message + "x", signature)) << c.key;
    // Flips the lowest bit of byte 10, which lies in the first 32 bytes, the R half of the
    // signature. The string stays altered for the rest of this round.
    signature[10] = static_cast<char>(signature[10] ^ 1);
    EXPECT_FALSE(ed25519Verifies(key, message, signature)) << c.key;
    EXPECT_FALSE(ed25519Verifies(key, message, signature.substr(0, 63))) << c.key;
  }
  // Another test's key does not verify the first test's signature.
  EXPECT_FALSE(
      ed25519Verifies(keyOf(kEd25519Cases[1].key), "", bytesOf(kEd25519Cases[0].signature)));
}

// Covers the good block and two different refusals. The error texts are compared in full, so each
// library's implementation has to word them alike.
TEST(CryptoVectors, Ed25519KeyComesOutOfItsPemBlock) {
  const auto key = ed25519KeyFromPem(
      "-----BEGIN PUBLIC KEY-----\n"
      "MCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"
      "-----END PUBLIC KEY-----\n");
  ASSERT_TRUE(key) << key.error().text();
  // The block holds the same key as the first signature vector, which ties the PEM reader to the
  // raw form used above.
  EXPECT_EQ(*key, keyOf(kEd25519Cases[0].key));

  // A P-256 key's block (its algorithm is not Ed25519) and no block at all.
  const auto p256 = ed25519KeyFromPem(
      "-----BEGIN PUBLIC KEY-----\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE3BHkMvpa5L65ZigQ2IARdD4CHTrM\n"
      "lmhQzr/YKqjghmVNukZtzTQstSqIC1f91pZzcnVwKwDo2gqcaChwOV0InA==\n"
      "-----END PUBLIC KEY-----\n");
  ASSERT_FALSE(p256);
  EXPECT_EQ(p256.error().text(), "public key: not an Ed25519 key");
  // This text has neither valid Base64 nor an END line, so it fails while the block is read,
  // before the key's algorithm is looked at.
  const auto none = ed25519KeyFromPem("-----BEGIN PUBLIC KEY-----\nnot base64!\n");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "public key: not a PEM PUBLIC KEY block");
}

// The GCM paper's test cases 13 to 15 (AES-256, 96-bit nonce, no additional data).
TEST(CryptoVectors, AesGcmOpensNistCasesAndRefusesAlteredOnes) {
  struct Case {
    std::string_view key, nonce, plain, cipher, tag;
  };
  // Two digits make a byte: 64 digits give the 32-byte key and 24 give the 12-byte nonce.
  const std::string zeroKey(64, '0');
  const std::string zeroNonce(24, '0');
  const Case cases[] = {
      {zeroKey, zeroNonce, "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {zeroKey, zeroNonce, "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18",
       "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
       "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e"
       "2449a6b525b16aedf5aa0de657ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b"
       "1056828838c5f61e6393ba7a0abcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const Case& c : cases) {
    // Each case needs a new opener, because setKey refuses one that already has its key.
    AesGcmOpener opener;
    ASSERT_TRUE(opener.setKey(bytesOf(c.key)));
    const std::string nonce = bytesOf(c.nonce);
    const std::string cipher = bytesOf(c.cipher);
    std::string tag = bytesOf(c.tag);
    const auto plain = opener.open(nonce, cipher, tag);
    // Tests that a value came back, not that it has any text: the first case opens to an empty
    // string, which still counts as success.
    ASSERT_TRUE(plain) << c.tag;
    EXPECT_EQ(*plain, bytesOf(c.plain)) << c.tag;
    // The same opener, again: each value starts afresh with its own nonce.
    EXPECT_EQ(opener.open(nonce, cipher, tag), plain) << c.tag;
    // Only one bit of the tag changes while nonce and cipher text stay good, so the refusal must
    // come from the tag comparison.
    tag[0] = static_cast<char>(tag[0] ^ 1);
    EXPECT_FALSE(opener.open(nonce, cipher, tag)) << c.tag;
  }
  AesGcmOpener shortKey;
  // One byte short of kKeySize.
  EXPECT_FALSE(shortKey.setKey(std::string(31, 'k')));
}

TEST(CryptoVectors, Base64OfRfc4648) {
  struct Case {
    std::string_view bytes, text;
  };
  // The cases cover no bytes and last groups of one, two and three bytes. For 0xff 0xfe the bits
  // split into 63, 63 and 56, giving "//4" and one "="; it also shows that bytes above 0x7f are
  // not treated as negative numbers.
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"foobar", "Zm9vYmFy"},
                        {"\xff\xfe", "//4="}};
  for (const Case& c : cases) {
    EXPECT_EQ(encodeBase64Block(c.bytes), c.text);
    // The optional must hold a value, so the empty text has to decode to an empty string and not
    // to nullopt.
    EXPECT_EQ(decodeBase64Block(c.text), std::string(c.bytes)) << c.text;
  }
}

TEST(CryptoVectors, RandomBytesDifferAndSecretsCompareWhole) {
  unsigned char a[32] = {};
  unsigned char b[32] = {};
  // Two separate draws of 256 bits: a working generator has no realistic chance of repeating
  // itself, so equal buffers mean it did not fill them.
  ASSERT_TRUE(fillRandom(a, sizeof a));
  ASSERT_TRUE(fillRandom(b, sizeof b));
  // The length is passed along because random bytes may include zeros, which would end a C string
  // early.
  const std::string first(reinterpret_cast<char*>(a), sizeof a);
  const std::string second(reinterpret_cast<char*>(b), sizeof b);
  EXPECT_NE(first, second);
  EXPECT_TRUE(equalInConstantTime(first, first));
  EXPECT_FALSE(equalInConstantTime(first, second));
  // The 31 bytes match the start of the full value, so only the length tells them apart.
  EXPECT_FALSE(equalInConstantTime(first, first.substr(0, 31)));
  wipe(a, sizeof a);
  // The strings above are copies, so wiping the array does not change them; all 32 bytes of the
  // array must now be zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a), sizeof a), std::string(32, '\0'));
}

}  // namespace
}  // namespace tollivan::crypto
