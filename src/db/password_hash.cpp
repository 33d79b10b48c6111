/*
 * Makes and checks bcrypt hashes through crypt_rn. Hashing builds a setting string from the cost
 * and a fresh salt; checking passes the stored hash itself as the setting, since it begins with
 * the prefix, cost and salt, and compares the outcome with it. Both work on a copy of the password
 * that is wiped after use.
 */
#include "db/password_hash.h"

#include <crypt.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "crypto/random_bytes.h"
#include "crypto/secure_memory.h"

namespace tollivan::db {

namespace {

// crypt_rn's work area is large and holds the password: on the heap, wiped afterwards.
struct CryptArea {
  CryptArea() : data(std::make_unique<crypt_data>()) {}
  ~CryptArea() { crypto::wipe(data.get(), sizeof(crypt_data)); }
  std::unique_ptr<crypt_data> data;
};

// What bcrypt's salt holds: 128 bits.
constexpr std::size_t kSaltBytes = 16;

bool takenWhole(std::string_view password) {
  return password.size() <= kBcryptMaxPassword && password.find('\0') == std::string_view::npos;
}

}  // namespace

Result<std::string> bcryptHash(std::string_view password, int cost) {
  if (password.size() > kBcryptMaxPassword) {
    return fail("bcrypt: password length exceeds 72 bytes");
  }
  if (password.find('\0') != std::string_view::npos) {
    return fail("bcrypt: password holds a NUL byte");
  }
  // The salt's bytes come from the program's own generator: libxcrypt would otherwise ask
  // the operating system in a way that only Unix systems answer.
  unsigned char salt[kSaltBytes];
  if (Status drawn = crypto::fillRandom(salt, sizeof salt); !drawn) {
    return Error::wrap("bcrypt: making a salt failed", drawn.error());
  }
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // The cost is not checked beforehand: one outside bcrypt's range of 4 to 31 gives null here and
  // becomes an error.
  if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), reinterpret_cast<char*>(salt),
                       sizeof salt, setting, sizeof setting) == nullptr) {
    return fail(std::string("bcrypt: making a salt failed: ") + std::strerror(errno));
  }
  // crypt_rn needs a terminating NUL, which a string_view does not promise.
  std::string plain(password);
  CryptArea area;
  const char* hash = crypt_rn(plain.c_str(), setting, area.data.get(), sizeof(crypt_data));
  // Failure shows as null or as a text starting with '*'; both leave out empty, so the length
  // check below reports them. The hash lies in area, so it is copied before area is wiped.
  std::string out = hash != nullptr && hash[0] != '*' ? std::string(hash) : std::string();
  crypto::wipe(plain.data(), plain.size());
  if (out.size() != 60) return fail(std::string("bcrypt: hashing failed: ") + std::strerror(errno));
  return out;
}

bool bcryptMatches(std::string_view password, std::string_view hash) {
  if (!takenWhole(password) || hash.size() != 60) return false;
  if (!hash.starts_with("$2a$") && !hash.starts_with("$2b$") && !hash.starts_with("$2y$")) {
    return false;
  }
  std::string plain(password);
  const std::string setting(hash);
  CryptArea area;
  const char* computed =
      crypt_rn(plain.c_str(), setting.c_str(), area.data.get(), sizeof(crypt_data));
  crypto::wipe(plain.data(), plain.size());
  // The computed text starts with the prefix of the setting, so "$2a$" and "$2y$" hashes compare
  // equal as well.
  return computed != nullptr && crypto::equalInConstantTime(computed, hash);
}

}  // namespace tollivan::db
