#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>

#include "crypto/random_bytes.h"

namespace tollivan::crypto {

namespace {

// Takes the oldest queued OpenSSL error (with its attached detail, when there is one) and
// empties the queue so that the next call starts clean.
std::string takeOpenSslError() {
  const char* data = nullptr;
  int flags = 0;
  const unsigned long code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
  std::string text;
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text = buf;
    if (data != nullptr && (flags & ERR_TXT_STRING) != 0 && *data != '\0') {
      text += " (";
      text += data;
      text += ")";
    }
  }
  ERR_clear_error();
  return text.empty() ? "no error reported" : text;
}

}  // namespace

Status fillRandom(unsigned char* data, std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) return fail("RAND_bytes failed: request too large");
  if (size == 0) return ok();
  ERR_clear_error();
  if (RAND_bytes(data, static_cast<int>(size)) != 1) {
    return fail("RAND_bytes failed: " + takeOpenSslError());
  }
  return ok();
}

}  // namespace tollivan::crypto
