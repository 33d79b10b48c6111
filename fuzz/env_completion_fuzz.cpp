// Completing an existing .env at start-up: whatever the file holds, its text stays as it
// was (only lines are added at its end), every secret is there afterwards, a complete file
// is not touched again, and no added value reaches the dashboard log.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "provision/env_file.h"
#include "provision/env_template.h"

using namespace tollivan;
using tollivan::fuzz::check;

namespace {

struct World {
  fuzz::TempDir dir;
  std::vector<std::string> logs;
  provision::EnvFile env{[this] { return dir.path(); },
                         [this](const std::string& message) { logs.push_back(message); }};
};

World& world() {
  static World w;
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view before(reinterpret_cast<const char*>(data), size);
  World& w = world();
  const std::string envPath = w.dir.path() + "/.env";
  fuzz::writeText(envPath, before);
  w.logs.clear();

  check(w.env.ensure().has_value(), "an existing file is completed");
  const std::string after = fuzz::readText(envPath);
  check(after.starts_with(before), "existing text is never changed");
  for (const EnvSecret& secret : envSecrets()) {
    check(envHasKey(after, secret.key), "every secret is there afterwards");
  }
  // What was added: whole lines of "KEY=value", one per missing secret.
  std::string_view added = std::string_view(after).substr(before.size());
  if (!before.empty() && !before.ends_with('\n') && !added.empty()) {
    check(added.front() == '\n', "an added line starts on a line of its own");
    added.remove_prefix(1);
  }
  const auto& logs = w.logs;
  while (!added.empty()) {
    const std::size_t lf = added.find('\n');
    check(lf != std::string_view::npos, "added lines end with a line feed");
    const std::string_view line = added.substr(0, lf);
    const std::size_t eq = line.find('=');
    check(eq != std::string_view::npos && eq + 1 < line.size(), "an added line has a value");
    const std::string_view value = line.substr(eq + 1);
    for (const std::string& logLine : logs) {
      check(logLine.find(value) == std::string::npos, "no secret in the log");
    }
    added.remove_prefix(lf + 1);
  }

  check(w.env.ensure().has_value(), "a complete file is accepted");
  check(fuzz::readText(envPath) == after, "a complete file is left untouched");
  return 0;
}
