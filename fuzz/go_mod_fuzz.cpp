// The backend's go.mod: any text gives at most one go line, whose version reads back the
// same from its own text, a minimum never below it, and versions in a total order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "server/toolchain.h"

using tollivan::minimumGo;
using tollivan::parseGoMod;
using tollivan::parseGoVersion;
using tollivan::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const tollivan::GoModLines lines = parseGoMod(input);
  const auto minimum = minimumGo(lines);
  check(minimum.has_value() == lines.go.has_value(), "a minimum exactly when there is a go line");
  if (lines.go) {
    const auto again = parseGoVersion(lines.go->text);
    check(again && *again == *lines.go, "a go line's version reads back from its text");
    check(*minimum >= *lines.go, "the minimum is never below the go line");
  }

  // The first line as a version of its own, against the go line's.
  const auto version = parseGoVersion(input.substr(0, input.find('\n')));
  if (version && lines.go) {
    const bool less = *version < *lines.go;
    const bool greater = *version > *lines.go;
    const bool equal = *version == *lines.go;
    check(less + greater + equal == 1, "exactly one of less, greater and equal");
  }
  return 0;
}
