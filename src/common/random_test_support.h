#pragma once

// Test-only: swaps OpenSSL's default random source for a scripted one, so tests can see how
// the generators map bytes and what happens when the source fails. Uses OpenSSL's legacy
// RAND_METHOD hook, which RAND_bytes still honours in OpenSSL 3.

#include <openssl/err.h>
#include <openssl/rand.h>

namespace tollivan::testutil {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

class ScriptedRandom {
 public:
  enum class Mode { Fail, Counting };
  // Fail: every request fails with kFailureDetail in OpenSSL's error queue.
  // Counting: requests are filled with 0, 1, 2, ... 255, 0, 1, ... continuing across calls.
  explicit ScriptedRandom(Mode mode) : previous_(RAND_get_rand_method()) {
    mode_ = mode;
    next_ = 0;
    RAND_set_rand_method(&method_);
  }
  ~ScriptedRandom() { RAND_set_rand_method(previous_); }
  ScriptedRandom(const ScriptedRandom&) = delete;
  ScriptedRandom& operator=(const ScriptedRandom&) = delete;

  static constexpr const char* kFailureDetail = "scripted entropy outage";

 private:
  static int bytes(unsigned char* buf, int num) {
    if (mode_ == Mode::Fail) {
      ERR_raise_data(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR, "%s", kFailureDetail);
      return 0;
    }
    for (int i = 0; i < num; ++i) buf[i] = static_cast<unsigned char>(next_++);
    return 1;
  }
  static int status() { return mode_ == Mode::Counting ? 1 : 0; }

  static inline Mode mode_ = Mode::Fail;
  static inline unsigned next_ = 0;
  static inline const RAND_METHOD method_{nullptr, &bytes, nullptr, nullptr, &bytes, &status};
  const RAND_METHOD* previous_;
};

#pragma GCC diagnostic pop

}  // namespace tollivan::testutil
