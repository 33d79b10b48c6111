// Placeholder replacement in a .env template: only whole setting lines of the key change,
// the file keeps its line count, and a second replacement changes nothing more.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "provision/env_template.h"

using tollivan::envHasKey;
using tollivan::replaceEnvPlaceholder;
using tollivan::fuzz::check;

// Cuts the input into key, value and text, replaces once, and then checks in order of how much
// each check assumes. A key that is empty or spans lines must leave the text untouched. Any other
// key gets the full set, but only when the value is a single line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string key = provider.ConsumeRandomLengthString(32);
  const std::string value = provider.ConsumeRandomLengthString(64);
  const std::string text = provider.ConsumeRemainingBytesAsString();

  const std::string out = replaceEnvPlaceholder(text, key, value);
  const bool keyIsOneLine = key.find('\n') == std::string::npos;
  if (key.empty() || !keyIsOneLine) {
    check(out == text, "a key that cannot start a line changes nothing");
    check(!envHasKey(text, key), "such a key is never found");
    return 0;
  }
  // Demands nothing when the key is found, since the value may already be in place.
  check(envHasKey(text, key) || out == text, "text without the key is left alone");
  // A line feed in the value could add a line to the text, so the checks below are not asked of
  // it.
  if (value.find('\n') != std::string::npos) return 0;
  check(std::count(out.begin(), out.end(), '\n') == std::count(text.begin(), text.end(), '\n'),
        "same number of lines");
  check(envHasKey(out, key) == envHasKey(text, key), "the key is there iff it was");
  check(replaceEnvPlaceholder(out, key, value) == out, "replacing again changes nothing");
  return 0;
}
