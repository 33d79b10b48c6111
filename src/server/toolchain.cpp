#include "server/toolchain.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include "platform/environment.h"
#include "platform/hidden_proc_attr.h"
#include "platform/process.h"
#include "platform/program_places.h"

namespace tollivan {

namespace fs = std::filesystem;

namespace {

// Eats a run of digits at the front of `text` into `value`.
bool takeNumber(std::string_view& text, int& value) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Nine digits keep the value inside an int; no Go version comes near.
  if (digits == 0 || digits > 9) return false;
  std::from_chars(text.data(), text.data() + digits, value);
  text.remove_prefix(digits);
  return true;
}

bool takePrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  while (!(text = trim(text)).empty()) {
    const auto end = text.find_first_of(" \t\r\n\f\v");
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end);
  }
  return out;
}

// Go 1.21 is the first that reads toolchain lines and go lines with a patch.
const GoVersion& firstModernGo() {
  static const GoVersion version = *parseGoVersion("1.21");
  return version;
}

// What `go env GOVERSION` printed: "go1.23.5", "go1.22.0 X:boringcrypto",
// "devel go1.23-4f1e9a7 ...".
std::optional<GoVersion> versionFromGoEnv(std::string_view output) {
  std::vector<std::string_view> parts = words(output.substr(0, output.find('\n')));
  if (!parts.empty() && parts[0] == "devel") parts.erase(parts.begin());
  if (parts.empty()) return std::nullopt;
  return parseGoVersion(parts[0].substr(0, parts[0].find('-')));
}

std::optional<GoVersion> askVersion(const std::string& go) {
  platform::ProcessSpec command{
      .program = go,
      .args = {"env", "GOVERSION"},
      // Away from any go.mod or go.work that could steer the answer.
      .workingDir = "/",
      .env = localToolchainEnvironment(),
  };
  hiddenProcAttr(command);
  std::string output;
  if (!platform::runAndCollect(std::move(command), output)) return std::nullopt;
  return versionFromGoEnv(output);
}

// Starting each go again on every status poll would cost tens of milliseconds a time; a
// program file that has not changed still has the same version.
std::optional<GoVersion> installedVersion(const fs::path& go) {
  struct Known {
    fs::file_time_type modified;
    std::uintmax_t size = 0;
    std::optional<GoVersion> version;
  };
  static std::mutex mu;
  static std::map<std::string, Known> known;

  std::error_code ec;
  const fs::file_time_type modified = fs::last_write_time(go, ec);
  if (ec) return std::nullopt;
  const std::uintmax_t size = fs::file_size(go, ec);
  if (ec) return std::nullopt;
  {
    std::lock_guard lock(mu);
    const auto found = known.find(go.string());
    if (found != known.end() && found->second.modified == modified && found->second.size == size) {
      return found->second.version;
    }
  }
  // Asked outside the lock: two first polls may both ask, which does no harm.
  std::optional<GoVersion> version = askVersion(go.string());
  std::lock_guard lock(mu);
  known[go.string()] = {modified, size, version};
  return version;
}

// Every place a go program may be installed, the PATH's first, in the order a tie between
// equal versions is decided.
std::vector<fs::path> goCandidates(const fs::path& root) {
  std::vector<fs::path> out;
  if (auto onPath = platform::lookPath("go", platform::getEnv("PATH"))) out.emplace_back(*onPath);
  out.push_back(fs::path(shimsDir()) / "go");
  for (fs::path& place : platform::goInstallPlaces(root)) out.push_back(std::move(place));
  return out;
}

}  // namespace

std::string shimsDir() {
  return platform::shimsDirectory();
}

void ensureShimsDirOnPath() {
  const std::string shims = shimsDir();
  const std::string path = platform::getEnv("PATH");
  if (path.find(shims) == std::string::npos) {
    platform::setEnv("PATH", shims + platform::pathListSeparator() + path);
  }
}

std::strong_ordering GoVersion::operator<=>(const GoVersion& other) const {
  return std::tie(major, minor, stage, number) <=>
         std::tie(other.major, other.minor, other.stage, other.number);
}

std::optional<GoVersion> parseGoVersion(std::string_view text) {
  const std::string_view whole = text.starts_with("go") ? text.substr(2) : text;
  std::string_view rest = whole;
  GoVersion version;
  if (!takeNumber(rest, version.major) || !takePrefix(rest, ".") ||
      !takeNumber(rest, version.minor)) {
    return std::nullopt;
  }
  if (rest.empty()) {
    version.stage = GoVersion::Stage::Line;
  } else if (takePrefix(rest, ".")) {
    version.stage = GoVersion::Stage::Release;
  } else if (takePrefix(rest, "rc")) {
    version.stage = GoVersion::Stage::Candidate;
  } else if (takePrefix(rest, "beta")) {
    version.stage = GoVersion::Stage::Beta;
  } else {
    return std::nullopt;
  }
  if (version.stage != GoVersion::Stage::Line && (!takeNumber(rest, version.number))) {
    return std::nullopt;
  }
  if (!rest.empty()) return std::nullopt;
  version.text = std::string(whole);
  return version;
}

GoModLines parseGoMod(std::string_view content) {
  GoModLines lines;
  bool inBlock = false;
  std::istringstream in{std::string(content)};
  for (std::string raw; std::getline(in, raw);) {
    std::string_view line = raw;
    line = trim(line.substr(0, line.find("//")));
    if (inBlock) {
      inBlock = line != ")";
      continue;
    }
    if (line.ends_with("(")) {
      // require ( ... ), replace ( ... ): module paths, never the go or toolchain line.
      inBlock = true;
      continue;
    }
    const std::vector<std::string_view> parts = words(line);
    if (parts.size() != 2) continue;
    if (parts[0] == "go" && !lines.go) {
      lines.go = parseGoVersion(parts[1]);
    } else if (parts[0] == "toolchain" && !lines.toolchain) {
      lines.toolchain = std::string(parts[1]);
    }
  }
  return lines;
}

std::optional<GoVersion> minimumGo(const GoModLines& lines) {
  if (!lines.go) return std::nullopt;
  // Older Go stops at "unknown directive: toolchain" or "invalid go version '1.20.1'".
  const bool modernFile = lines.toolchain || lines.go->stage != GoVersion::Stage::Line;
  if (modernFile && *lines.go < firstModernGo()) return firstModernGo();
  return lines.go;
}

std::vector<std::string> localToolchainEnvironment() {
  std::vector<std::string> env;
  for (std::string& entry : platform::currentEnvironment()) {
    if (!entry.starts_with("GOTOOLCHAIN=")) env.push_back(std::move(entry));
  }
  env.emplace_back("GOTOOLCHAIN=local");
  return env;
}

GoChoice chooseGoToolchain(const std::string& backendDir, const std::string& searchRoot) {
  GoChoice choice;
  if (!backendDir.empty()) {
    std::ifstream file(fs::path(backendDir) / "go.mod", std::ios::binary);
    if (file) {
      std::ostringstream content;
      content << file.rdbuf();
      choice.required = minimumGo(parseGoMod(content.view()));
    }
  }

  std::vector<std::string> seen;
  std::optional<std::string> newestPath;
  std::optional<std::string> unknownVersion;
  for (const fs::path& candidate : goCandidates(searchRoot)) {
    if (!platform::lookPath(candidate.string(), "")) continue;
    // /usr/bin/go, /usr/lib/go and /usr/lib/go-1.19 are most often one program.
    std::error_code ec;
    const fs::path real = fs::canonical(candidate, ec);
    if (ec || std::find(seen.begin(), seen.end(), real.string()) != seen.end()) continue;
    seen.push_back(real.string());
    std::optional<GoVersion> version = installedVersion(real);
    if (!version) {
      if (!unknownVersion) unknownVersion = candidate.string();
      continue;
    }
    if (!choice.newestInstalled || *choice.newestInstalled < *version) {
      choice.newestInstalled = std::move(version);
      newestPath = candidate.string();
    }
  }

  if (!choice.required) {
    // Nothing to satisfy: any go will do, even one that would not tell its version.
    choice.go = newestPath ? newestPath : unknownVersion;
  } else if (choice.newestInstalled && *choice.newestInstalled >= *choice.required) {
    choice.go = newestPath;
  }
  return choice;
}

std::string goTooOldMessage(const GoChoice& choice) {
  const std::string required = choice.required ? choice.required->text : "";
  const std::string installed = choice.newestInstalled ? choice.newestInstalled->text : "없음";
  return fmt::format(
      "⚠️ [DASHBOARD] 백엔드가 Go {} 이상을 요구합니다 "
      "(설치된 Go: {}). 인프라 설치를 실행해주세요.",
      required, installed);
}

}  // namespace tollivan
